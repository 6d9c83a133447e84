// Removal: files (-rm, -rma, -kill) and the walked directories (-rmdir, -kill, -mt).
#pragma once

#include <string>
#include <string_view>

#include "walk/file_entry.h"

// Deletes the file after its "RM:" line; a read-only one only with `even_read_only`,
// which makes it writable first. A failure is reported under the line.
void remove_file(const FileEntry& entry, bool even_read_only);

// Removes the walked directory `name` (the host's name) of the directory open as
// `parent`, after its "RMDIR:" line; `shown` and `full` are its paths, ending in '\'.
// When it is the current directory (`current_dir`, lower case, ending in '\'), the
// program first steps out of it: its parent becomes the current directory for the rest
// of the run. A failure is reported under the line.
void remove_walked_dir(int parent, const std::string& name, std::string_view shown,
                       std::string_view full, std::string& current_dir);
