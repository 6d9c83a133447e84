#include "console/shown.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Without the format attribute: a Windows build's checker knows no %zu.
std::string shown(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_shown_va(format, args);
  va_end(args);
  return text;
}

// Every conversion takes its own value, with its flags, width, precision and size, as
// printf does; only the texts and characters change.
TEST(ShownTest, ConversionsAsPrintfGivesThem) {
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {shown("%d|%5d|%-4i|%+d", -7, 42, 3, 9), "-7|   42|3   |+9"},
      {shown("%ld %lld %zu %u", -1L, 1LL << 40, std::size_t{123}, 4000000000u),
       "-1 1099511627776 123 4000000000"},
      {shown("%x %02X %#o", 255u, 10u, 8u), "ff 0A 010"},
      {shown("%.1f %.0f %5.2e", 2.25, 0.6, 1234.5), "2.2 1 1.23e+03"},
      {shown("%*d|%-*s|%.*s", 4, 7, 3, "ab", 2, "xyz"), "   7|ab |xy"},
      {shown("%c%c %%d %16s", 'A', '\x1b', "a\x1b"), "A? %d               a?"},
      {shown("%s|%.3s", "line\nend", "\x01\x02\x03\x04"), "line?end|???"},
      {shown("ends in its own line end\n"), "ends in its own line end\n"},
      {shown("%s%s", "", "\xc3\xa9\x7f"), "\xc3\xa9?"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ShownTest, ControlBytesOfATextAreQuestionMarks) {
  EXPECT_EQ(shown_text(std::string("a\0b\x1f\x20\x7e\x7f\x80", 8)), "a?b? ~?\x80");
}

}  // namespace
