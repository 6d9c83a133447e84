// The action dispatcher: the one place where an entry that the filter takes is acted
// on, in a fixed order: sum, print, listing line, attribute set, attribute clear,
// removal, copy, move. No step stops a later one.
#pragma once

#include "walk/file_entry.h"

void act_on_entry(const FileEntry& entry);
