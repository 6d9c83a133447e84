// Removal: files (-rm, -rma, -kill) and the walked directories (-rmdir, -kill, -mt). Each
// writes its line and its failure to the sink it is given, so that it may remove in one
// folder while others are removed in others.
#pragma once

#include <string>
#include <string_view>

#include "console/sink.h"
#include "walk/file_entry.h"

// Deletes the file, then writes its "RM:" line; a read-only one only with
// `even_read_only`, which makes it writable first. A failure is reported under the line.
// True when it was removed. A dry run (`dry`) removes nothing and writes what the removal
// would give: a read-only file stays without `even_read_only`.
bool remove_file(const FileEntry& entry, bool even_read_only, bool dry, Sink& sink);

// Steps the program out of directory `full` (lower case, ending in '\') when it is the
// current directory (`current_dir`, the same form), so that it can be removed: its parent
// becomes the current directory for the rest of the run.
void leave_if_current(std::string_view full, std::string& current_dir);

// True when directory `full` (lower case, ending in '\') holds the current directory
// (`current_dir`, the same form) or is it.
bool holds_current(std::string_view full, std::string_view current_dir);

// Removes the walked directory `name` (the host's name) of the directory open as
// `parent`, then writes its "RMDIR:" line; `shown` is its path, ending in '\'. A failure
// is reported under the line. True when it was removed. A dry run gives `dry_left`, the
// entries the run would leave in the directory: nothing is removed, and the line is what
// the removal would give.
bool remove_walked_dir(int parent, const std::string& name, std::string_view shown,
                       const std::size_t* dry_left, Sink& sink);
