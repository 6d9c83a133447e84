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
