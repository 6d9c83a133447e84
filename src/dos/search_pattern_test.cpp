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

// Regression: runs of stars once made the search backtrack without end.
TEST(DirectorySearchPattern, ManyStarsOnALongName) {
  std::string name(200, 'a');
  EXPECT_FALSE(wildcard_match(name, std::string(40, '*') + "b"));
  EXPECT_TRUE(wildcard_match(name + "b", std::string(40, '*') + "b"));
  EXPECT_TRUE(wildcard_match("abcabxd", "*a*b?d"));
  EXPECT_FALSE(wildcard_match("abcabd", "*a*b?d"));
}

TEST(DosPathShowable, RefusesNamesTheDosViewCannotShow) {
  EXPECT_TRUE(showable_name("a b.txt"));
  EXPECT_FALSE(showable_name("back\\slash"));
  EXPECT_FALSE(showable_name("a:b"));
  EXPECT_FALSE(showable_name("what?"));
  EXPECT_FALSE(showable_name("star*"));
  EXPECT_FALSE(showable_name("tab\there"));
}

}  // namespace
