/*
 * Decodes a stored attribute value by its first bytes, as hexadecimal text or as a binary record,
 * and writes the text form. Both forms are cut down to the low byte when read, and a value that
 * fits neither gives -1.
 */
#include "platform/dosattrib.h"

#include <cstdint>
#include <cstdio>

static std::uint32_t read_le32(const char* p) {
  // Unsigned bytes keep values from 0x80 up from being sign-extended into the higher bytes.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
         (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

int parse_dosattrib(const char* value, std::size_t size) {
  if (size >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    unsigned attr = 0;
    std::size_t i = 2;
    for (; i < size && value[i] != '\0'; ++i) {
      char c = value[i];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else return -1;
      attr = (attr << 4) | digit;
      // More than 20 significant bits are refused, which also keeps the next shift from
      // overflowing; leading zeros do no harm.
      if (attr > 0xFFFFFFu >> 4) return -1;
    }
    // The prefix alone, with no digit behind it, stores no attribute.
    if (i == 2) return -1;
    return static_cast<int>(attr & 0xFF);
  }
  if (size >= 16 && value[0] == '\0') {
    std::uint32_t valid = read_le32(value + 8);
    if ((valid & 0x1) == 0) return -1;
    return static_cast<int>(read_le32(value + 12) & 0xFF);
  }
  return -1;
}

std::string format_dosattrib(int attr) {
  char text[8];
  // The mask leaves at most "0x27", which fits the buffer with its NUL; 0x33 becomes "0x23".
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attr & 0x27));
  return text;
}
