// Fuzz target: the stored attribute record user.DOSATTRIB, as the input's bytes whole
// (text records and binary ones of every length). The decoder must agree with this
// test's reading of both forms and never read past the value (ASan watches an exactly
// sized copy); a decoded attribute must come back from its encoding with its read-only,
// hidden, system and archive bits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "dos/dosattrib.h"
#include "fuzz_support.h"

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
  } else if (const void* nul = std::memchr(data, 0, size)) {
    // Samba's binary record after a text that a NUL ends: the version twice at the next
    // even offset, then, at a multiple of four, the attribute (versions 1 and 0xFFFF),
    // 32-bit flags and the attribute (2), or valid flags and the attribute (3 to 5).
    std::size_t text_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data);
    std::size_t at = (text_end + 2) & ~std::size_t{1};
    int expected = -1;
    if (at + 4 <= size) {
      unsigned version = data[at] | (data[at + 1] << 8);
      unsigned again = data[at + 2] | (data[at + 3] << 8);
      std::size_t fields = (at + 4 + 3) & ~std::size_t{3};
      std::size_t attr_at = 0;
      bool has_valid = false;
      bool known = version == again;
      if (version == 1 || version == 0xFFFF) {
        attr_at = fields;
      } else if (version == 2) {
        attr_at = fields + 4;
      } else if (version >= 3 && version <= 5) {
        has_valid = true;
        attr_at = fields + 4;
      } else {
        known = false;
      }
      if (known && attr_at + 4 <= size && (!has_valid || (le32(data + fields) & 1) != 0)) {
        expected = static_cast<int>(le32(data + attr_at) & 0xFF);
      }
    }
    FUZZ_CHECK(got == expected, d);
    if (got >= 0) {
      // Editing a record changes only its four kept bits and keeps its length.
      std::string stored(value.get(), size);
      for (int attr : {0, 0x27, got ^ 0x01}) {
        std::string edited = edit_dosattrib(stored, attr);
        int again = parse_dosattrib(edited.data(), edited.size());
        FUZZ_CHECK(again == ((got & ~0x27) | (attr & 0x27)),
                   d + " edited to " + std::to_string(attr));
        if (text_end == 0) FUZZ_CHECK(edited.size() == size, d + " edited length");
      }
    }
  } else {
    FUZZ_CHECK(got == -1, d);
  }
  if (got >= 0) check_encoding(got, d);
  return 0;
}
