/*
 * Tables of pattern, text and expected result are run through match_name and match_path_list, one
 * expectation per row, so a failing row is reported with its texts and the later rows still run.
 * The name table calls the overload that takes the pattern as text. The path tests fill a PathList
 * in two ways: by writing its items directly, or through path_list_append, for which a memory
 * machine is installed first.
 */
#include "walk/match.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/memory_machine.h"

namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool match;
};

// Pieces around stars may overlap: "ab*ab*" takes "abx" because the middle "ab" may lie on the
// same two characters as the first.
TEST(MatchName, WorkedExamplesAndEdges) {
  const MatchCase cases[] = {
      {"readme", "readme.txt", true},
      {"readme", "readme", true},
      {"readme.", "readme", true},
      {"readme.", "readme.txt", false},
      {"*.*", "readme", true},
      {"*", "readme.txt", true},
      {"*.c", "a.cpp", false},
      {"*.c*", "a.cpp", true},
      {"m?in.c", "main.c", true},
      {"m?in.c", "man.c", false},
      {"foo.?", "foo", false},
      {"a*c", "abc", true},
      {"a*bc", "ac", false},
      {"a*a", "a", true},
      {"ab*ab*", "abx", true},
      {"*ab*", "xaby", true},
      {"*ab*", "axb", false},
      {"*?b*", "ab", true},
      {"t*s*t", "tst", true},
      // Edges: the empty pattern, runs of stars, a text shorter than the last piece,
      // letter case, and long names and extensions compared in full.
      {"", "readme", false},
      {"", ".profile", false},
      {"", "", false},
      {"a***c", "abbc", true},
      {"*abc", "bc", false},
      {"README", "readme", false},
      {"*.json", "package.json", true},
      {"*.jso", "package.json", false},
      {"longname*.txt", "longname-of-mine.txt", true},
      // Names with several dots split at any of them.
      {"*.tar.gz", "x.tar.gz", true},
      {"*.gz", "x.tar.gz", true},
      {"*.bak", "report.2020.bak", true},
      {"a.b", "a.b.c", false},
      {"x.tar", "x.tar.gz", false},
      {"readme", "readme.txt.bak", true},
      {"*.", "a.b", false},
      {"*.*", "a.b.c", true},
      // A star and a plain extension compare the end of the text.
      {"*.txt", ".txt", true},
      {"*.txt", "txt", false},
      {"*.txt", "a.txt.", false},
      {"*.tar.gz", "a.b.tar.gz", true},
  };
  for (const MatchCase& c : cases) {
    // The text goes first here although the table lists the pattern first; both are strings, so a
    // swap would still compile.
    EXPECT_EQ(match_name(c.text, c.pattern), c.match) << c.pattern << " on " << c.text;
  }
}

TEST(MatchPathList, DirectoryPartsOfTheSameLengthOnly) {
  const MatchCase cases[] = {
      {"c:\\src\\*.c", "c:\\src\\main.c", true},
      {"c:\\src\\*.c", "c:\\src\\sub\\main.c", false},
      {"c:\\src\\*", "c:\\src\\sub", true},
      {"c:\\src\\sub", "c:\\src\\sub.txt", true},
      {"c:\\???\\*.c", "c:\\src\\main.c", true},
      {"c:\\s*\\*.c", "c:\\src\\main.c", false},
      {"c:\\*\\*.c", "c:\\a\\main.c", true},
      {"readme", "readme", false},
      {"", "c:\\x", false},
  };
  for (const MatchCase& c : cases) {
    // A new list for each row keeps an earlier pattern from matching a later text.
    PathList list;
    list.items.push_back(c.pattern);
    EXPECT_EQ(match_path_list(list, c.text), c.match) << c.pattern << " on " << c.text;
  }
  PathList list;
  EXPECT_FALSE(match_path_list(list, "c:\\x"));
  list.items = {"c:\\a\\*", "c:\\src\\*.c"};
  EXPECT_TRUE(match_path_list(list, "c:\\src\\x.c"));
}

TEST(MatchPathList, ListsBuiltByAppendingMatchAsTriedOneByOne) {
  // Many made directories, a duplicate, and items with wildcards in the directory part.
  MemoryMachine machine;  // the heap that the lists take from
  // Must come before the first append and stay in force until the list is released.
  sys_use(&machine);
  PathList list;
  for (int i = 0; i < 300; ++i) path_list_append(list, "c:\\bak\\d" + std::to_string(i) + "\\*");
  path_list_append(list, "c:\\bak\\d7\\*");
  path_list_append(list, "c:\\s?c\\*.c");
  path_list_append(list, "c:\\keep\\*.txt");
  // The pattern column is left empty: every row is tried against the one list built above.
  const MatchCase cases[] = {
      {"", "c:\\bak\\d7\\a.txt", true},    {"", "c:\\bak\\d299\\.env", true},
      {"", "c:\\bak\\d300\\a.txt", false}, {"", "c:\\bak\\d7\\sub\\a.txt", false},
      {"", "c:\\bak\\d7", false},          {"", "c:\\src\\main.c", true},
      {"", "c:\\src\\main.h", false},      {"", "c:\\keep\\a.txt", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(match_path_list(list, c.text), c.match) << c.text;
  }
  path_list_release(list);
  sys_use(nullptr);
}

}  // namespace
