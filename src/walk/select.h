// The selection filter: whether an entry that the walk offers is taken.
#pragma once

#include "walk/file_entry.h"

bool select_entry(const FileEntry& entry);
