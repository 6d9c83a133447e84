/*
 * Checks how typed paths are made full and how start paths are expanded, on a machine whose drives
 * and current directories the fixture sets. Tables pair each typed text with its exact result,
 * while the runs that must end go through ends_with and are judged by the message left in m.err.
 * The directory passed as current_dir is separate from the machine's own, so a test that uses both
 * has to keep them in step.
 */
#include "paths/normalise.h"

#include "testing/machine_test.h"

namespace {

class PathsTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m.add_drive('A');
    m.add_drive('B');
    m.add_dir("B:\\DATA");
    // Given without drive or leading backslash, the form normalise_path expects from sys_get_cwd:
    // it puts "b:\" before it, so B:FOO becomes b:\data\foo.
    m.set_cwd('B', "DATA");
    m.add_dir("C:\\WORK\\SRC");
    m.set_cwd('C', "WORK\\SRC");
  }
  std::string current_dir = "c:\\";  // what paths are made full against
};

// `result` is what `out` must hold on failure too: "Q:X" fails and still leaves "q:\".
struct Case {
  const char* typed;
  const char* result;
  bool ok;
};

TEST_F(PathsTest, NormaliseFormsBelowADirectory) {
  const Case cases[] = {
      {"x", "c:\\work\\src\\x", true},
      {"..\\x", "c:\\work\\x", true},
      {".", "c:\\work\\src\\", true},
      {"..", "c:\\work\\", true},
      {"\\TMP\\", "c:\\tmp\\", true},
      {"A:\\", "a:", true},
      {"A:", "a:", true},
      {"A:FOO", "a:\\foo", true},
      {"B:FOO", "b:\\data\\foo", true},
      {"B:..", "b:", true},
      {"C:X", "c:\\work\\src\\x", true},
      {"c:x", "c:\\work\\src\\x", true},
      {"\\", "c:", true},
      {"/", "c:", true},
      {"/tmp/x", "c:\\tmp\\x", true},
      {"x/y", "c:\\work\\src\\x\\y", true},
      {"..\\..\\x", "c:\\x", true},
      {"..\\..\\..\\..\\x", "c:\\x", true},
      {"..\\", "c:\\work\\", true},
      {"...\\x", "c:\\work\\x", true},
      {".\\..\\x", "c:\\work\\src\\..\\x", true},
      {"x\\..\\y", "c:\\work\\src\\x\\..\\y", true},
      {"*.C", "c:\\work\\src\\*.c", true},
      {"SUB\\", "c:\\work\\src\\sub\\", true},
      {"", "", false},
      {"Q:X", "q:\\", false},
      // A drive that is no letter has no current directory, also '@', the letter before
      // A, whose number 0 the platform reads as the current drive.
      {"@:X", "@:\\", false},
      {"1:X", "1:\\", false},
      {"Q:\\X", "q:\\x", true},
      // A dot component ended by '/' counts as one; a name that begins with dots is a name.
      {"../x", "c:\\work\\x", true},
      {"./x", "c:\\work\\src\\x", true},
      {".profile", "c:\\work\\src\\.profile", true},
      {"..x", "c:\\work\\src\\..x", true},
  };
  // The same directory as the machine's for C:, because "c:x" is built on this text while "C:X",
  // whose letter differs in case, asks the platform; both must give the same path.
  current_dir = "c:\\work\\src\\";
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(normalise_path(current_dir, c.typed, out), c.ok) << c.typed;
    EXPECT_EQ(out, c.result) << c.typed;
  }
}

// Without its last backslash the base is "c:", in which ".." finds no component to drop, so it
// gives the root just as "." does.
TEST_F(PathsTest, NormaliseAtARoot) {
  const Case cases[] = {
      {".", "c:", true}, {"..", "c:", true}, {"x", "c:\\x", true}, {"..\\x", "c:\\x", true}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(normalise_path("c:\\", c.typed, out), c.ok) << c.typed;
    EXPECT_EQ(out, c.result) << c.typed;
  }
}

// Starts from an empty list, so the result holds this argument's paths alone.
std::vector<std::string> expand(const char* text, const std::string& current_dir) {
  PathList list;
  expand_path_arg(list, text, current_dir);
  return list.items;
}

TEST_F(PathsTest, ExpandStartPaths) {
  using V = std::vector<std::string>;
  current_dir = "c:\\work\\src\\";
  EXPECT_EQ(expand(".", current_dir), V{"c:\\work\\src\\"});
  EXPECT_EQ(expand("..", current_dir), V{"c:\\work\\"});
  // The drive is put before the text but no directory is: the entry stays relative to the drive,
  // unlike the result of normalise_path.
  EXPECT_EQ(expand("foo", current_dir), V{"c:foo\\"});
  EXPECT_EQ(expand("\\foo", current_dir), V{"c:\\foo\\"});
  EXPECT_EQ(expand("c:", current_dir), V{"c:\\"});
  // The letters keep their case, since expansion folds nothing.
  EXPECT_EQ(expand("ACD:", current_dir), (V{"A:\\", "C:\\", "D:\\"}));
  EXPECT_EQ(expand("ACD:\\TMP", current_dir), (V{"A:\\TMP\\", "C:\\TMP\\", "D:\\TMP\\"}));
  EXPECT_EQ(expand("ab:x", current_dir), (V{"a:x\\", "b:x\\"}));
  EXPECT_EQ(expand("*.c", current_dir), V{"c:*.c\\"});
  EXPECT_EQ(expand("..\\x", current_dir), V{"c:..\\x\\"});
  // An empty text has no colon, so it gets the current drive and a closing backslash: the root,
  // not the current directory.
  EXPECT_EQ(expand("", current_dir), V{"c:\\"});
  // The colon at 0 counts as a colon found, so no drive is put before it, and there are no letters
  // before it to expand.
  EXPECT_EQ(expand(":x", current_dir), V{":x\\"});
  current_dir = "c:\\";
  EXPECT_EQ(expand(".", current_dir), V{"c:\\"});
  // "c:" holds no backslash to cut at, so the root is its own parent.
  EXPECT_EQ(expand("..", current_dir), V{"c:\\"});
}

// A network or device path is never read as a folder of the current drive: every
// reader of typed paths ends the run, with the path as typed; a drive followed by two
// separators is that drive's root, as DOS reads it.
TEST_F(PathsTest, NetworkAndDevicePathsEndTheRun) {
  current_dir = "c:\\work\\src\\";
  for (const char* typed :
       {"\\\\server\\share", "//server/share", "\\/x", "/\\x", "\\\\?\\C:\\x", "\\\\.\\nul"}) {
    std::string expected = std::string("PROG: Invalid path: ") + typed +
                           " - network and device paths are not supported: use a drive letter\n";
    std::string out;
    // Cleared before each call, so that the comparison sees the message of that call alone.
    m.err.clear();
    EXPECT_EQ(ends_with([&] { normalise_path(current_dir, typed, out); }), 1) << typed;
    EXPECT_EQ(m.err, expected);
    m.err.clear();
    PathList list;
    // The list is made outside the call so that it can be looked at after the run has ended;
    // expand() would lose it.
    EXPECT_EQ(ends_with([&] { expand_path_arg(list, typed, current_dir); }), 1) << typed;
    EXPECT_EQ(m.err, expected);
    // The refusal comes before the first append, so no part of the path reaches the list.
    EXPECT_TRUE(list.items.empty());
  }
  std::string out;
  EXPECT_TRUE(normalise_path(current_dir, "A:\\\\server", out));
  // The doubled separator after the drive is kept as typed; only the closing backslash is added.
  EXPECT_EQ(expand("A:\\\\server", current_dir), std::vector<std::string>{"A:\\\\server\\"});
}

TEST_F(PathsTest, ExpandEndsTheRunWhenMemoryRunsOut) {
  // With no memory to give, path_list_append reports failure, and the path must end the run
  // instead of being left out silently.
  m.heap_budget = 0;
  PathList list;
  EXPECT_EQ(ends_with([&] { expand_path_arg(list, "x", "c:\\"); }), 1);
  EXPECT_EQ(m.err, "PROG: Insufficient memory for Path List.\n    : Not enough memory\n\n");
}

}  // namespace
