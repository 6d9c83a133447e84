// The action dispatcher: everything done with an entry that the filter takes.
#pragma once

#include "walk/file_entry.h"

void act_on_entry(const FileEntry& entry);
