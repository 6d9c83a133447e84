// Fuzz target: the stored attribute record user.DOSATTRIB, as the input's bytes whole
// (text records and binary ones of every length). The decoder must agree with this
// test's reading of both forms and never read past the value (ASan watches an exactly
// sized copy); a decoded attribute must come back from its encoding with its read-only,
// hidden, system and archive bits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dosattrib.h"
#include "platform/fuzz_support.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void check_encoding(int attr, const std::string& detail) {
  std::string value = format_dosattrib(attr);
  FUZZ_CHECK(value.rfind("0x", 0) == 0 && value.find('\0') == std::string::npos, detail);
  FUZZ_CHECK(parse_dosattrib(value.data(), value.size()) == (attr & 0x27), detail + " -> " + value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool encodings_checked = false;
  if (!encodings_checked) {
    for (int attr = 0; attr < 256; ++attr)
      check_encoding(attr, "attribute " + std::to_string(attr));
    encodings_checked = true;
  }
  std::unique_ptr<char[]> value(new char[size]);
  for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<char>(data[i]);
  int got = parse_dosattrib(value.get(), size);
  std::string d =
      "value [" + fuzz_shown(std::string(value.get(), size)) + "] gave " + std::to_string(got);
  FUZZ_CHECK(got >= -1 && got <= 255, d);

  if (size >= 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X')) {
    // Text: hexadecimal digits up to a NUL or the end, at least one.
    std::size_t end = 2;
    while (end < size && data[end] != 0) ++end;
    bool digits = end > 2;
    std::uint64_t number = 0;
    bool large = false;
    for (std::size_t i = 2; i < end && digits; ++i) {
      int digit = hex_digit(static_cast<char>(data[i]));
      if (digit < 0) digits = false;
      number = (number << 4) | static_cast<std::uint64_t>(digit < 0 ? 0 : digit);
      if (number > 0xFFFFFFFFu) {
        large = true;
        number &= 0xFFFFFFFFu;
      }
    }
    if (!digits) {
      FUZZ_CHECK(got == -1, d);
    } else if (large || number > 0xFFFFF) {
      // Attributes past 20 bits are not read.
      FUZZ_CHECK(got == -1, d);
    } else {
      FUZZ_CHECK(got == static_cast<int>(number & 0xFF), d);
    }
  } else if (size >= 16 && data[0] == 0) {
    // Binary: valid flags at byte 8, the attribute at byte 12.
    int expected = (le32(data + 8) & 1) != 0 ? static_cast<int>(le32(data + 12) & 0xFF) : -1;
    FUZZ_CHECK(got == expected, d);
  } else {
    FUZZ_CHECK(got == -1, d);
  }
  if (got >= 0) check_encoding(got, d);
  return 0;
}
