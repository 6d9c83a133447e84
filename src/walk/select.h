// The selection filter: whether an entry that the walk offers is taken. Directories
// pass through the same conditions, except the comparison-directory tests, which
// judge only plain files. The filter never decides what the walker enters.
#pragma once

#include <string>

#include "run/config.h"
#include "run/walk_state.h"
#include "walk/file_entry.h"

// True when the entry meets every condition of `config`. Nothing in a directory that
// the run made (`produced`) is taken.
bool select_entry(const FileEntry& entry, const SearchConfig& config, const Produced& produced);

// The path of the entry's same-named file in directory `dir`: below it the entry's
// path under the start directory with `keep_tree`, otherwise the entry's name.
void comparison_path(const FileEntry& entry, const std::string& dir, bool keep_tree,
                     std::string& out);

// The entry's path below the start directory; for the one entry of a start path that
// names a file, which has nothing below the start directory, its name.
std::string_view path_below_start(const FileEntry& entry);
