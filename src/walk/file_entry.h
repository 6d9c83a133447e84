#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// One file or directory as found: by the walker (full path, lower case) or as a
// reference file (the path as normalised).
struct FileEntry {
  std::string path;
  std::uint8_t attr = 0;
  DosTime time = 0;
  DosDate date = 0;
  std::uint64_t size = 0;  // 0 for directories
};
