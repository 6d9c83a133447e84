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
void remove_file(const FileEntry& entry, bool even_read_only, Sink& sink);

// Steps the program out of directory `full` (lower case, ending in '\') when it is the
// current directory (`current_dir`, the same form), so that it can be removed: its parent
// becomes the current directory for the rest of the run.
void leave_if_current(std::string_view full, std::string& current_dir);

// True when directory `full` (lower case, ending in '\') holds the current directory
// (`current_dir`, the same form) or is it.
bool holds_current(std::string_view full, std::string_view current_dir);

// Removes the walked directory `name` (the host's name) of the directory open as
// `parent`, then writes its "RMDIR:" line; `shown` is its path, ending in '\'. A failure
// is reported under the line.
void remove_walked_dir(int parent, const std::string& name, std::string_view shown, Sink& sink);
