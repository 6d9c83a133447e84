/*
 * Checks the DOS helpers against small worked cases: wildcard search, path resolution, the names a
 * DOS view can show, and the stored attribute value. The cases sit mostly at the edges of each
 * rule, such as missing extensions, ".." at the root and text that ends early. Path parsing gets
 * its current directories from a local array, so those cases do not depend on the host's
 * directories.
 */
#include "platform/case_fold.h"
#include "platform/dos_path.h"
#include "platform/dos_stamp.h"
#include "platform/host_time.h"
#include "platform/search_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dosattrib.h"

namespace {

struct WildCase {
  const char* name;
  const char* pattern;
  bool match;
};

TEST(DirectorySearchPattern, MatchesWithoutRegardToCase) {
  // "foo" fits "foo.?" because '?' may stand for nothing at the end of a part, here an empty
  // extension. In "a?b" the '?' is not at the end: it takes the 'b' of "ab", and the pattern's own
  // 'b' is left over.
  const WildCase cases[] = {
      {"README", "*.*", true},      {"readme.txt", "*", true},   {"MAIN.C", "*.c", true},
      {"main.cpp", "*.C", false},   {"foo", "foo.?", true},      {"foo.c", "foo.?", true},
      {"foo.cc", "foo.?", false},   {"a.b.c", "*.c", true},      {"Makefile", "make*", true},
      {"readme", "readme.", true},  {"readme.md", "readme.", false},
      {"report.txt", "r*t.txt", true}, {"x", "?", true},         {"xy", "?", false},
      {"ab", "a?b", false},          {"fo", "fo??", true},         {"a", "*?", true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(wildcard_match(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
  }
}

// Regression: runs of stars once made the search backtrack without end.
TEST(DirectorySearchPattern, ManyStarsOnALongName) {
  // The text has no 'b' for the pattern's last character, so the matcher must try every place
  // before it can say no.
  std::string name(200, 'a');
  EXPECT_FALSE(wildcard_match(name, std::string(40, '*') + "b"));
  EXPECT_TRUE(wildcard_match(name + "b", std::string(40, '*') + "b"));
  EXPECT_TRUE(wildcard_match("abcabxd", "*a*b?d"));
  // The '?' needs a character between 'b' and 'd'. After the second 'b' it takes the 'd' itself,
  // and nothing is left for the last letter.
  EXPECT_FALSE(wildcard_match("abcabd", "*a*b?d"));
}

TEST(DosPathParse, AppliesDotsAndCurrentDirectories) {
  std::string cwds[26];
  cwds[2] = "WORK\\SRC";
  DosPath p;
  // ".." removes SRC from the current directory of C, "." adds nothing, and both kinds of
  // separator are mixed.
  ASSERT_EQ(dos_path_parse("c:..\\x/./y", 2, cwds, p), 0);
  EXPECT_EQ(p.drive, 2);
  EXPECT_EQ(p.parts, (std::vector<std::string>{"WORK", "x", "y"}));
  // The leading separator leaves the current directory out, and both ".." find an empty list.
  ASSERT_EQ(dos_path_parse("\\..\\..\\z", 2, cwds, p), 0);
  EXPECT_EQ(p.parts, (std::vector<std::string>{"z"}));
  // Drive B has an empty current directory, so no parts remain; this also shows that the result of
  // the call before is cleared.
  ASSERT_EQ(dos_path_parse("b:", 2, cwds, p), 0);
  EXPECT_EQ(p.drive, 1);
  EXPECT_TRUE(p.parts.empty());
  EXPECT_EQ(dos_path_parse("1:x", 2, cwds, p), -1);
  EXPECT_EQ(sys_error, ERR_NODRIVE);
}

TEST(DosPathShowable, RefusesNamesTheDosViewCannotShow) {
  EXPECT_TRUE(showable_name("a b.txt"));
  EXPECT_FALSE(showable_name("back\\slash"));
  EXPECT_FALSE(showable_name("a:b"));
  EXPECT_FALSE(showable_name("what?"));
  EXPECT_FALSE(showable_name("star*"));
  EXPECT_FALSE(showable_name("tab\there"));
}

TEST(DosAttrib, ReadsBothStoredForms) {
  EXPECT_EQ(parse_dosattrib("0x22", 4), 0x22);
  EXPECT_EQ(parse_dosattrib("0x2\0junk", 8), 0x02);
  EXPECT_EQ(parse_dosattrib("0X21", 4), 0x21);
  EXPECT_EQ(parse_dosattrib("0x", 2), -1);
  EXPECT_EQ(parse_dosattrib("22", 2), -1);
  EXPECT_EQ(parse_dosattrib("0xzz", 4), -1);
  // Samba's binary record: version 4, valid flags 0x1 at byte 8, attribute at byte 12.
  const char v4[20] = {0, 0, 4, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0x26, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(parse_dosattrib(v4, sizeof v4), 0x26);
  // The flags at byte 8 are 2, so bit 0x1 is off and the 0x26 at byte 12 must be ignored.
  const char no_attr[16] = {0, 0, 5, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0x26, 0, 0, 0};
  EXPECT_EQ(parse_dosattrib(no_attr, sizeof no_attr), -1);
  EXPECT_EQ(format_dosattrib(0x33), "0x23");
  EXPECT_EQ(format_dosattrib(0x00), "0x0");
}

}  // namespace
