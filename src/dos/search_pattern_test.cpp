#include "dos/search_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct WildCase {
  const char* name;
  const char* pattern;
  bool match;
};

TEST(DirectorySearchPattern, MatchesWithoutRegardToCase) {
  const WildCase cases[] = {
      {"README", "*.*", true},
      {"readme.txt", "*", true},
      {"MAIN.C", "*.c", true},
      {"main.cpp", "*.C", false},
      {"foo", "foo.?", true},
      {"foo.c", "foo.?", true},
      {"foo.cc", "foo.?", false},
      {"a.b.c", "*.c", true},
      {"Makefile", "make*", true},
      {"readme", "readme.", true},
      {"readme.md", "readme.", false},
      {"report.txt", "r*t.txt", true},
      {"x", "?", true},
      {"xy", "?", false},
      {"ab", "a?b", false},
      {"fo", "fo??", true},
      {"a", "*?", true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(wildcard_match(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
  }
}

// '*' stands for the rest of its part, as in the DOS search: what follows it in the
// name's or the extension's pattern counts for nothing. (The name patterns of -name have
// their own rules.)
TEST(DirectorySearchPattern, TheStarIsTheRestOfItsPart) {
  const WildCase cases[] = {
      {"a.txt", "a*z.txt", true},  {"a.txt", "a.*x", true},   {"mx.c", "m*n.c", true},
      {"b.txt", "a*z.txt", false}, {"a.c", "a*z.txt", false}, {"abcabd", "*a*b?d", true},
      {"anything", "**b", true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(wildcard_match(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
  }
}

TEST(DosPathShowable, RefusesNamesTheDosViewCannotShow) {
  EXPECT_TRUE(showable_name("a b.txt"));
  EXPECT_FALSE(showable_name("back\\slash"));
  EXPECT_FALSE(showable_name("a:b"));
  EXPECT_FALSE(showable_name("what?"));
  EXPECT_FALSE(showable_name("star*"));
  EXPECT_FALSE(showable_name("tab\there"));
}

// The length of a name ending in '\0', looked at sixteen bytes at a time, agrees with
// showable_name for every byte at every place of names across several words, with
// readable bytes (each of them one that stops the look) after the '\0'.
TEST(DosPathShowable, MeasuresNamesSixteenBytesAtATime) {
  for (std::size_t size : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int b = 1; b < 256; ++b) {
        std::string name(size, 'a');
        name[at] = static_cast<char>(b);
        std::string padded = name + '\0' + std::string(16, '?');
        std::size_t want = showable_name(name) ? size : 0;
        ASSERT_EQ(showable_length(padded.c_str()), want) << size << " " << at << " " << b;
      }
    }
  }
}

}  // namespace
