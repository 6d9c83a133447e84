// The action dispatcher: the one place where an entry that the filter takes is acted
// on, in a fixed order: sum, print, listing line, attribute set, attribute clear,
// removal, copy, move, command. No step stops a later one.
#pragma once

#include "run/config.h"
#include "run/walk_state.h"
#include "walk/file_entry.h"

// Acts on the entry as `config` asks; the total, what copies and moves place and the
// interpreter's failure go into `state`.
void act_on_entry(const FileEntry& entry, const SearchConfig& config, WalkState& state);
