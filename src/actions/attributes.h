// Attribute changes: -attr+ sets bits, -attr- clears them.
#pragma once

#include "run/config.h"
#include "walk/file_entry.h"

// Sets the bits of the config's attr_to_set after the "ATTR_ON:" line, then clears those
// of attr_to_clear after the "ATTR_OFF:" line, each as asked; the clear step starts from
// what the set step wrote, so both masks take effect. A failure is reported under its
// line. A dry run writes the lines and changes nothing.
void change_attributes(const FileEntry& entry, const SearchConfig& config);
