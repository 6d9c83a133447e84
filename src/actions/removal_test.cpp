/*
 * Checks that walked directories are removed deepest first, that the run steps out of the current
 * directory before it goes, and that a read-only file is deleted only on request. The fixture's
 * walk runs the actions over one start path and returns the output, while failures collect apart
 * in `m.err`. The path comparison is tested on its own, without a machine.
 */
#include "actions/removal.h"

#include "actions/dispatch.h"
#include "paths/normalise.h"
#include "testing/machine_test.h"

namespace {

class RemovalTest : public MachineTest {
 protected:
  std::string walk(const std::string& path) {
    std::string full;
    EXPECT_TRUE(full_path(path, full));
    RunActions actions(config, state);
    walk_start_path(path, full, config, state.produced, actions, console, WalkThreads{});
    // Without the flush, lines still buffered could be absent from `m.out`.
    out_flush();
    return m.out;
  }
};

TEST_F(RemovalTest, WalkedDirectoriesGoDeepestFirstAndAnExcludedOneStays) {
  m.add_dir("C:\\T\\A\\B");
  m.add_dir("C:\\T\\C");
  m.add_file("C:\\T\\X\\F");
  // X is excluded and keeps its file, so T is not empty when its turn comes: its line is still
  // written, and only `m.err` shows the failure.
  path_list_append(config.excluded_dirs, "c:\\t\\x\\");
  config.remove_dirs = true;
  config.print_mode = 0;
  EXPECT_EQ(walk("c:\\t\\"),
            "RMDIR: c:\\t\\a\\b\nRMDIR: c:\\t\\a\nRMDIR: c:\\t\\c\nRMDIR: c:\\t\n");
  EXPECT_EQ(m.err, "    FAILED: Directory not empty\n");
  EXPECT_EQ(m.find_node("C:\\T\\A"), nullptr);
  EXPECT_NE(m.find_node("C:\\T\\X\\F"), nullptr);
}

TEST_F(RemovalTest, RemovingTheCurrentDirectoryStepsOutFirst) {
  m.add_dir("C:\\T\\A");
  m.set_cwd('C', "T\\A");
  state.current_dir = "c:\\t\\a\\";
  config.remove_dirs = true;
  config.print_mode = 0;
  walk("c:\\t\\");
  EXPECT_EQ(m.err, "");
  EXPECT_EQ(state.current_dir, "c:\\");
  EXPECT_EQ(m.find_node("C:\\T"), nullptr);
  std::string cwd;
  sys_get_cwd(0, cwd);
  EXPECT_EQ(cwd, "");
}

TEST_F(RemovalTest, ReadOnlyFilesStayUnlessAskedAndDirectoriesAreNeverDeleted) {
  m.add_file("C:\\SRC\\RO.TXT", "x", ATTR_READONLY | ATTR_ARCHIVE);
  m.add_dir("C:\\SRC\\D");
  config.remove_files = true;
  config.print_mode = 0;
  act_on_entry(make_entry("c:\\src\\ro.txt", 1, ATTR_READONLY | ATTR_ARCHIVE, 0, 0), config, state,
               console);
  act_on_entry(make_entry("c:\\src\\d", 0, ATTR_DIRECTORY, 0, 0), config, state, console);
  out_flush();
  EXPECT_EQ(m.out, "RM: c:\\src\\ro.txt\n");
  EXPECT_EQ(m.err, "    FAILED: Permission denied\n");
  EXPECT_NE(m.find_node("C:\\SRC\\RO.TXT"), nullptr);
  m.err.clear();
  remove_file(make_entry("c:\\src\\ro.txt", 1, ATTR_READONLY | ATTR_ARCHIVE, 0, 0), true, false,
              console);
  EXPECT_EQ(m.err, "");
  EXPECT_EQ(m.find_node("C:\\SRC\\RO.TXT"), nullptr);
}

TEST(RemovalCurrentDirectory, AFolderHoldsTheCurrentDirectoryWhenItIsItOrOneAboveIt) {
  struct Case {
    const char* full;
    const char* current;
    bool holds;
  };
  const Case cases[] = {
      {"c:\\t\\", "c:\\t\\", true},          {"c:\\t\\", "c:\\t\\a\\b\\", true},
      {"c:\\t\\a\\", "C:\\T\\A\\B\\", true}, {"c:\\t\\a\\", "c:\\t\\ab\\", false},
      {"c:\\t\\a\\", "c:\\t\\", false},      {"c:\\t\\a\\", "d:\\t\\a\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holds_current(c.full, c.current), c.holds) << c.full << " " << c.current;
  }
}

}  // namespace
