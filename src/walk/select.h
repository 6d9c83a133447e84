// The selection filter: whether an entry that the walk offers is taken. Directories
// pass through the same conditions, except the comparison-directory tests, which
// judge only plain files. The filter never decides what the walker enters.
#pragma once

#include <string>

#include "run/config.h"
#include "walk/file_entry.h"

// True when the entry meets every condition of `config`.
bool select_entry(const FileEntry& entry, const SearchConfig& config);
// True when the filter takes every entry without looking at it.
inline bool takes_every_entry(const SearchConfig& c) {
  return !c.selects && c.not_fname_patterns.items.empty();
}
// True when the filter looks plain files up in comparison directories: what it takes
// depends on what is there at that moment.
inline bool looks_in_other_folders(const SearchConfig& c) {
  return c.exist_dir || c.not_exist_dir || c.comp_dir || c.not_comp_dir;
}
