// The walk of one start path: every entry of a directory is offered to the selection
// filter and, when taken, acted on; subdirectories are walked after the directory's
// own entries; with directory removal asked for, each walked directory is removed
// after its subdirectories, deepest first.
//
// The walk reaches everything below a start path through directory handles: each
// subdirectory is opened in its parent by its host name, never through a symbolic link,
// and every entry is acted on in the directory where it was found.
#pragma once

#include <string>

// Walks start path `shown` (as typed, ending in a backslash), which names the full path
// `full` (as full_path gives it when the run begins).
void walk_start_path(const std::string& shown, const std::string& full);
