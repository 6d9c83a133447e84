// The DOS file system's words: the packed date and time, the attribute bits and the
// search masks.
#pragma once

#include <cstdint>

using DosDate = std::uint16_t;  // bits 15-9 years since 1980, 8-5 month, 4-0 day
using DosTime = std::uint16_t;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2

enum : std::uint8_t {
  ATTR_READONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_VOLUME = 0x08,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
};

// Attribute mask that finds plain, read-only, hidden, system and archive files:
// no directories, no volume labels.
constexpr std::uint8_t FIND_FILES = 0x27;
constexpr std::uint8_t FIND_ALL = 0xFF;
