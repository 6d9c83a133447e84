// Whole dry runs (-dry) on the in-memory machine: the lines of the real run, and nothing
// changed.
#include <algorithm>
#include <sstream>

#include "cli/run_fixture.h"
#include "dos/case_fold.h"
#include "platform/read_only.h"

namespace {

const char kWould[] = "    Would create directory ";

class DryRunTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    seed();
  }
  void seed() {
    m = MemoryMachine();
    // Room that an overwrite can give back to.
    m.disk_free = std::uint64_t{1} << 30;
    m.add_drive('D');
    m.add_file("C:\\SRC\\A.TXT", "a");
    m.add_file("C:\\SRC\\KEEP.RO", "r", ATTR_ARCHIVE | ATTR_READONLY);
    m.add_file("C:\\SRC\\SUB\\B.C", "b");
    m.add_file("C:\\SRC\\SUB\\A.TXT", "another a");
    m.add_dir("C:\\SRC\\EMPTY");
    m.add_file("C:\\BAK\\A.TXT", "old");
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }
};

struct DryCase {
  std::vector<std::string> args;
  const char* keys;  // for the real run's overwrite questions
};

// Each dry run writes the real run's lines, less the questions, with a line for each
// directory the real run makes and the command line for each command it runs; it ends
// with the real run's status, and the machine is as it was: its entries, its log of what
// was made, removed and renamed, and the commands it ran.
TEST_F(DryRunTest, WritesTheRealRunsLinesAndChangesNothing) {
  const DryCase cases[] = {
      {{"-rm"}, ""},
      {{"-rma"}, ""},
      {{"-kill"}, ""},
      {{"-rmdir"}, ""},
      {{"-attr+", "hs", "-attr-", "a"}, ""},
      {{"-cp", "C:\\BAK"}, "y"},
      {{"-cp", "D:\\FLAT"}, ""},
      {{"-cp", "D:\\FLAT", "-mv", "D:\\FLAT"}, "yyy"},
      {{"-ct", "D:\\NEW\\TREE"}, ""},
      {{"-mv", "C:\\BAK"}, "y"},
      {{"-mt", "C:\\MOVED"}, ""},
      {{"-mv", "D:\\"}, ""},
      {{"-exec", "type %P"}, ""},
  };
  for (const DryCase& c : cases) {
    std::vector<std::string> args{"C:\\SRC"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[1]);
    seed();
    std::string before = m.tree();
    std::vector<std::string> dry_args = args;
    dry_args.push_back("-dry");
    int dry_status = run_args(dry_args);
    std::vector<std::string> dry = lines(m.out);
    std::string dry_err = err_after_banner();
    EXPECT_EQ(m.tree(), before);
    EXPECT_TRUE(m.log.empty()) << m.log.front();
    EXPECT_TRUE(m.commands.empty());

    for (const char* key = c.keys; *key != '\0'; ++key) m.keys.push_back(*key);
    std::vector<std::string> real_args = args;
    real_args.push_back("-md");
    m.out.clear();
    m.err.clear();
    int real_status = run_args(real_args);
    std::vector<std::string> real = lines(m.out);
    std::vector<std::string> made, said, commands;
    for (const std::string& entry : m.log) {
      if (entry.rfind("mkdir ", 0) == 0) made.push_back(entry.substr(6));
    }
    std::vector<std::string> others;
    for (const std::string& line : dry) {
      if (line.rfind(kWould, 0) == 0) {
        said.push_back(line.substr(sizeof kWould - 1));
      } else if (std::find(m.commands.begin(), m.commands.end(), line) != m.commands.end()) {
        commands.push_back(line);
      } else {
        others.push_back(line);
      }
    }
    for (std::string& dir : made) fold_in_place(dir);
    EXPECT_EQ(said, made);
    EXPECT_EQ(commands, m.commands);
    EXPECT_EQ(others, real);
    std::string real_err = err_after_banner();
    for (std::size_t at; (at = real_err.find("('Y', 'N' or A)bort)? Y\n")) != std::string::npos;) {
      std::size_t from = real_err.rfind("    ", at);
      real_err.erase(from, at + 24 - from);
    }
    EXPECT_EQ(dry_err, real_err);
    EXPECT_EQ(dry_status, real_status);
  }
}

// The platform of a dry run refuses every change, should an action ask for one: the
// machine keeps every entry as it was.
TEST_F(DryRunTest, ItsPlatformRefusesEveryChange) {
  ReadOnlyPlatform read_only(m);
  sys_use(&read_only);
  std::string before = m.tree();
  FileId id;
  TempFile temp;
  int status;
  int dir = sys_open_dir(BY_PATH, "C:\\SRC");
  ASSERT_GE(dir, 0);
  const std::pair<const char*, int (*)(int)> changes[] = {
      {"mkdir", [](int d) { return sys_mkdir(d, "NEW"); }},
      {"mkdir by path", [](int) { return sys_mkdir("C:\\NEW"); }},
      {"rmdir", [](int d) { return sys_rmdir(d, "EMPTY"); }},
      {"delete", [](int d) { return sys_delete(d, "A.TXT"); }},
      {"delete by path", [](int) { return sys_delete("C:\\SRC\\A.TXT"); }},
      {"set_attr", [](int d) { return sys_set_attr(d, "A.TXT", ATTR_HIDDEN); }},
      {"make_writable", [](int d) { return sys_make_writable(d, "KEEP.RO"); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.first);
    sys_error = ERR_NONE;
    EXPECT_EQ(change.second(dir), -1);
    EXPECT_EQ(sys_error, ERR_ROFS);
  }
  EXPECT_EQ(sys_rename(dir, "A.TXT", dir, "B.TXT", id), -1);
  EXPECT_EQ(sys_rename_over(dir, "A.TXT", dir, "KEEP.RO", id), -1);
  EXPECT_EQ(sys_create_temp(dir, "NEW.TXT", -1, temp), -1);
  EXPECT_EQ(sys_run_command("type c:\\src\\a.txt", status), -1);
  sys_close_dir(dir);
  EXPECT_EQ(m.tree(), before);
  EXPECT_TRUE(m.log.empty());
  EXPECT_TRUE(m.commands.empty());
  sys_use(&m);
}

}  // namespace
