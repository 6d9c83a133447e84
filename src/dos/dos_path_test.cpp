#include "dos/dos_path.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/errors.h"

namespace {

TEST(DosPathParse, AppliesDotsAndCurrentDirectories) {
  std::string cwds[26];
  cwds[2] = "WORK\\SRC";
  DosPath p;
  ASSERT_EQ(dos_path_parse("c:..\\x/./y", 2, cwds, p), 0);
  EXPECT_EQ(p.drive, 2);
  EXPECT_EQ(p.parts, (std::vector<std::string>{"WORK", "x", "y"}));
  ASSERT_EQ(dos_path_parse("\\..\\..\\z", 2, cwds, p), 0);
  EXPECT_EQ(p.parts, (std::vector<std::string>{"z"}));
  ASSERT_EQ(dos_path_parse("b:", 2, cwds, p), 0);
  EXPECT_EQ(p.drive, 1);
  EXPECT_TRUE(p.parts.empty());
  EXPECT_EQ(dos_path_parse("1:x", 2, cwds, p), -1);
  EXPECT_EQ(sys_error, ERR_NODRIVE);
}

// Two separators at the start make a network or device path, which names nothing: it
// is never a folder of the current drive. After a drive they are that drive's root.
TEST(DosPathParse, RefusesNetworkAndDevicePaths) {
  std::string cwds[26];
  DosPath p;
  for (const char* path :
       {"\\\\server\\share", "//server/share", "\\/x", "/\\x", "\\\\?\\c:\\x", "\\\\.\\nul"}) {
    EXPECT_TRUE(dos_path_is_network(path)) << path;
    EXPECT_EQ(dos_path_parse(path, 2, cwds, p), -1) << path;
    EXPECT_EQ(sys_error, ERR_NOENT);
  }
  for (const char* path : {"\\x", "/", "c:\\\\server", "x\\\\y"}) {
    EXPECT_FALSE(dos_path_is_network(path)) << path;
    EXPECT_EQ(dos_path_parse(path, 2, cwds, p), 0) << path;
  }
  ASSERT_EQ(dos_path_parse("c:\\\\server", 2, cwds, p), 0);
  EXPECT_EQ(p.parts, std::vector<std::string>{"server"});
}

// The same name on every host, from a DOS path, a POSIX one or a mix of both.
TEST(ProgramName, IsTheBaseNameAfterEitherSeparatorCutAtItsFirstDot) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\UTIL\\PROG.EXE", "PROG"},
      {"/usr/bin/pathwren", "pathwren"},
      {"C:/UTIL/PW.EXE", "PW"},
      {"a.d\\b/find.v2.exe", "find"},
      {"prog", "prog"},
      {".hidden", ""},
      {"C:\\UTIL\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(program_name_of(c.path), c.name) << c.path;
}

}  // namespace
