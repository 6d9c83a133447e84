// What the fuzz targets share: an input taken apart into fields, and checks that stop
// the fuzzer with a message when an invariant does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The input split at NUL bytes into at most `count` fields; the last one keeps the rest,
// NUL bytes included. Missing fields are empty.
inline std::vector<std::string> fuzz_fields(const std::uint8_t* data, std::size_t size,
                                            std::size_t count) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (fields.size() + 1 < count) {
    std::size_t end = input.find('\0', pos);
    if (end == std::string::npos) break;
    fields.push_back(input.substr(pos, end - pos));
    pos = end + 1;
  }
  fields.push_back(input.substr(pos));
  fields.resize(count);
  return fields;
}

// A text shown with every byte outside printable ASCII as \xNN, for a failure message.
inline std::string fuzz_shown(const std::string& text) {
  std::string shown;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      shown += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      shown += hex;
    }
  }
  return shown;
}

[[noreturn]] inline void fuzz_fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\nInvariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(condition, detail)                  \
  do {                                                 \
    if (!(condition)) fuzz_fail(#condition, (detail)); \
  } while (0)
