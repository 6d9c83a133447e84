/*
 * Runs both name rules over lists of names that must pass and names that must fail, printing the
 * name at each failure.
 */
#include "dos/windows_names.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsNames, MakesOnlyNamesWindowsWouldMake) {
  // Near misses: a device name counts only as the whole text before the first dot, so "nul_",
  // "nulx.txt" and "x.con" pass.
  for (const char* name : {"bak", "README.md", "a.b.c", ".profile", "nul_", "nulx.txt", "con2",
                           "com10", "lpt", "x.con", "my nul", "ab c", "été.txt"}) {
    EXPECT_TRUE(windows_makes_name(name)) << name;
  }
  for (const char* name :
       {"",       "bak.",       "bak ",     "a. .",       "nul",  "NUL",         "Con.txt",
        "aux .c", "prn.tar.gz", "com1",     "COM9.log",   "lpt0", "LPT\xC2\xB9", "com\xC2\xB3.txt",
        "a<b",    "a>b",        "a|b",      "say \"hi\"", "a:b",  "a*b",         "a?b",
        "a\\b",   "a/b",        "tab\there"}) {
    EXPECT_FALSE(windows_makes_name(name)) << name;
  }
}

TEST(WindowsNames, HoldsNamesWithoutTheCharactersOnlyPosixKeeps) {
  EXPECT_TRUE(windows_holds_name("it's `x`.txt"));
  // A device name passes here, since only the four characters count.
  EXPECT_TRUE(windows_holds_name("nul"));
  for (const char* name : {"a|b", "a<b", "a>b", "\"q\""}) {
    EXPECT_FALSE(windows_holds_name(name)) << name;
  }
}

}  // namespace
