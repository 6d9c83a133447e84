// The walk of one start path: every entry of a directory is offered to the selection
// filter and, when taken, acted on; subdirectories are walked after the directory's
// own entries; with directory removal asked for, each walked directory is removed
// after its subdirectories, deepest first.
#pragma once

#include <string>

// `path` ends with a backslash; `depth` is 0 for a start path.
void walk_directory(const std::string& path, int depth);

// True when the run reads sizes, stamps or attributes of the entries it finds, so the
// directory search must fill them.
bool walk_needs_details();
