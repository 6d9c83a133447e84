// The operations for copying and commands, on the in-memory machine and on the POSIX
// host over real temporary folders: each test runs on both and holds them to the same
// contract. Drives C and D exist on both, C current at its root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/case_fold.h"
#include "platform/platform.h"
#include "testing/memory_machine.h"

namespace {

struct MemoryHost {
  MemoryMachine machine;
  void set_up() {
    machine.add_drive('D');
    sys_use(&machine);
  }
  void tear_down() {}
};

struct PosixHost {
  std::string root;
  void set_up() {
    char templ[] = "/tmp/pathwren-contract-XXXXXX";
    root = mkdtemp(templ);
    ::mkdir((root + "/c").c_str(), 0755);
    ::mkdir((root + "/d").c_str(), 0755);
    setenv("PATHWREN_DRIVE_C", (root + "/c").c_str(), 1);
    setenv("PATHWREN_DRIVE_D", (root + "/d").c_str(), 1);
    ASSERT_EQ(chdir((root + "/c").c_str()), 0);
    std::string problem;
    sys_use(host_platform(problem));
    ASSERT_EQ(problem, "");
  }
  void tear_down() {
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_EQ(std::system(("rm -rf " + root).c_str()), 0);
    unsetenv("PATHWREN_DRIVE_C");
    unsetenv("PATHWREN_DRIVE_D");
  }
};

template <typename Host>
class NewOperations : public ::testing::Test {
 protected:
  Host host;
  void SetUp() override { host.set_up(); }
  void TearDown() override { host.tear_down(); }

  // Seeding and reading through the platform itself, so that both hosts take the same.
  static void put(const std::string& path, const std::string& data) {
    int h = sys_open(path, OpenMode::replace);
    ASSERT_GE(h, 0) << path;
    ASSERT_EQ(sys_write(h, data.data(), data.size()), static_cast<long>(data.size()));
    ASSERT_EQ(sys_close(h), 0);
  }
  static std::string get(const std::string& path) {
    int h = sys_open(path, OpenMode::read);
    if (h < 0) return "<none>";
    std::string data;
    char buffer[256];
    for (long n; (n = sys_read(h, buffer, sizeof buffer)) > 0;) {
      data.append(buffer, static_cast<std::size_t>(n));
    }
    sys_close(h);
    return data;
  }
  // The names in a directory, folded and sorted.
  static std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> found;
    FindRecord rec;
    for (int r = sys_find_first(dir + "\\*.*", FIND_FILES | ATTR_DIRECTORY, rec); r == 0;
         r = sys_find_next(rec)) {
      if (rec.name != "." && rec.name != "..") found.push_back(fold_text(rec.name));
    }
    std::sort(found.begin(), found.end());
    return found;
  }
};

using Hosts = ::testing::Types<MemoryHost, PosixHost>;
TYPED_TEST_SUITE(NewOperations, Hosts);

std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('\\')); }

// The name that a numbered temporary name would have `k` numbers later: its last run of
// digits counted on.
std::string numbered_on(const std::string& path, int k) {
  std::size_t end = path.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(path[end - 1]))) --end;
  std::size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(path[start - 1]))) --start;
  return path.substr(0, start) + std::to_string(std::stoi(path.substr(start, end - start)) + k) +
         path.substr(end);
}

TYPED_TEST(NewOperations, TempFilesAreNewEmptyFilesBesideThePathThatReplaceNothing) {
  ASSERT_EQ(sys_mkdir("c:\\x"), 0);
  this->put("c:\\x\\target", "old");
  std::string first;
  int h = sys_create_temp("c:\\x\\target", first);
  ASSERT_GE(h, 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  EXPECT_TRUE(equal_folded(directory_of(first), "c:\\x")) << first;
  EXPECT_EQ(this->get(first), "");
  ASSERT_EQ(sys_close(h), 0);
  // The names that would come next are taken already: the next one is none of them.
  for (int k = 1; k <= 3; ++k) this->put(numbered_on(first, k), "taken");
  std::string second;
  h = sys_create_temp("c:\\x\\target", second);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(equal_folded(second, first));
  EXPECT_EQ(sys_write(h, "new", 3), 3);
  ASSERT_EQ(sys_close(h), 0);
  EXPECT_EQ(this->get(second), "new");
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(this->get(numbered_on(first, k)), "taken");
  EXPECT_EQ(this->get("c:\\x\\target"), "old");
  EXPECT_EQ(this->names("c:\\x").size(), 6u);
  EXPECT_EQ(sys_delete(first), 0);
  EXPECT_EQ(sys_delete(second), 0);
  // Beside a path in a directory that is not there, nothing is made.
  std::string none;
  EXPECT_EQ(sys_create_temp("c:\\missing\\target", none), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  EXPECT_EQ(this->names("c:\\").size(), 1u);
}

TYPED_TEST(NewOperations, CommitReplacesTheTargetOrLeavesBothAsTheyWere) {
  struct Case {
    const char* target;
    bool made_before;  // a file of that name exists
    bool directory;    // a directory of that name exists
    int result;
  };
  const Case cases[] = {
      {"c:\\x\\there", true, false, 0},
      {"C:\\X\\NEW", false, false, 0},
      {"c:\\x\\dir", false, true, -1},
  };
  ASSERT_EQ(sys_mkdir("c:\\x"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    if (c.made_before) this->put(c.target, "old");
    if (c.directory) {
      ASSERT_EQ(sys_mkdir(c.target), 0);
    }
    std::string temp;
    int h = sys_create_temp(c.target, temp);
    ASSERT_GE(h, 0);
    ASSERT_EQ(sys_write(h, "new", 3), 3);
    ASSERT_EQ(sys_close(h), 0);
    EXPECT_EQ(sys_commit_temp(temp, c.target), c.result);
    if (c.result == 0) {
      EXPECT_EQ(sys_error, ERR_NONE);
      EXPECT_EQ(this->get(c.target), "new");
      EXPECT_FALSE(sys_exists(temp));
    } else {
      EXPECT_NE(sys_error, ERR_NONE);
      EXPECT_EQ(this->get(temp), "new");
      EXPECT_TRUE(sys_exists(c.target));
      EXPECT_EQ(sys_delete(temp), 0);
    }
  }
  EXPECT_EQ(this->names("c:\\x"), (std::vector<std::string>{"dir", "new", "there"}));
}

TYPED_TEST(NewOperations, RenameNeverReplacesAndStaysOnItsDrive) {
  ASSERT_EQ(sys_mkdir("c:\\x"), 0);
  this->put("c:\\a", "a");
  this->put("c:\\b", "b");
  this->put("c:\\x\\f", "f");
  int x = sys_open_dir(BY_PATH, "c:\\x");
  ASSERT_GE(x, 0);
  struct Case {
    bool through_handle;  // (handle of c:\x, name), or a path
    const char* from;
    const char* to;
    int result;
    int error;
  };
  const Case cases[] = {
      {false, "c:\\a", "c:\\b", -1, ERR_EXIST},
      {false, "c:\\a", "C:\\B", -1, ERR_EXIST},
      {false, "c:\\a", "d:\\a", -1, ERR_XDEV},
      {true, "f", "d:\\f", -1, ERR_XDEV},
      {false, "c:\\a", "c:\\A", 0, ERR_NONE},  // a change of case: only itself is there
      // Found by fuzzing: a folder moved into itself cut the DOS machine's tree into a loop.
      // Only files are renamed.
      {false, "c:\\x", "c:\\x\\y", -1, ERR_ISDIR},
      {true, "f", "c:\\x\\g", 0, ERR_NONE},
      {false, "c:\\a", "c:\\x\\c", 0, ERR_NONE},
  };
  // Through a handle an entry goes by its name as the host spells it (F in the DOS
  // machine), as the search gives it.
  FindRecord found;
  ASSERT_EQ(sys_find_first(x, "f", FIND_ALL, found), 0);
  const std::string host_f = found.name;
  found.state.reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(sys_rename(c.through_handle ? x : BY_PATH, c.through_handle ? host_f : c.from, c.to),
              c.result);
    EXPECT_EQ(sys_error, c.error);
  }
  EXPECT_EQ(sys_close_dir(x), 0);
  EXPECT_EQ(this->names("c:\\"), (std::vector<std::string>{"b", "x"}));
  EXPECT_EQ(this->names("c:\\x"), (std::vector<std::string>{"c", "g"}));
  EXPECT_EQ(this->names("d:\\"), std::vector<std::string>{});
  EXPECT_EQ(this->get("c:\\b"), "b");
  EXPECT_EQ(this->get("c:\\x\\c"), "a");
  EXPECT_EQ(this->get("c:\\x\\g"), "f");
}

TYPED_TEST(NewOperations, SameFileByIdentityNotBySpelling) {
  ASSERT_EQ(sys_mkdir("c:\\x"), 0);
  this->put("c:\\x\\f", "same text");
  this->put("c:\\x\\g", "same text");
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"c:\\x\\f", "C:\\X\\F", true},
      {"c:\\x\\f", "c:\\x\\..\\x\\.\\f", true},
      {"c:\\x\\f", "x\\f", true},
      {"c:\\x\\f", "c:\\x\\g", false},
      {"c:\\x\\f", "c:\\x\\missing", false},
      {"c:\\x\\f", "d:\\x\\f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    sys_error = ERR_IO;
    EXPECT_EQ(sys_same_file(c.a, c.b), c.same);
    EXPECT_EQ(sys_error, ERR_IO);
  }
  // By a directory handle and a name, the same identity as by path.
  FileId by_path, by_handle;
  ASSERT_EQ(sys_file_id(BY_PATH, "c:\\x\\f", by_path), 0);
  int x = sys_open_dir(BY_PATH, "c:\\x");
  ASSERT_GE(x, 0);
  FindRecord rec;
  ASSERT_EQ(sys_find_first(x, "f", FIND_FILES, rec), 0);
  ASSERT_EQ(sys_file_id(x, rec.name, by_handle), 0);
  EXPECT_EQ(by_handle, by_path);
  EXPECT_EQ(sys_file_id(x, "missing", by_handle), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  EXPECT_EQ(sys_close_dir(x), 0);
}

TYPED_TEST(NewOperations, ADirectoryOpenedForReadingIsNoFile) {
  ASSERT_EQ(sys_mkdir("c:\\x"), 0);
  EXPECT_EQ(sys_open("c:\\x", OpenMode::read), -1);
  EXPECT_EQ(sys_error, ERR_ISDIR);
  EXPECT_EQ(sys_open("c:\\x", OpenMode::replace), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
}

// No operation gives an entry a name that Windows would not make, on any host: each fails
// with ERR_BADNAME and leaves the directory as it was.
TYPED_TEST(NewOperations, NoOperationGivesANameWindowsWouldNotMake) {
  ASSERT_EQ(sys_mkdir("c:\\x"), 0);
  this->put("c:\\x\\f", "f");
  int x = sys_open_dir(BY_PATH, "c:\\x");
  ASSERT_GE(x, 0);
  for (const char* name : {"nul", "Con.txt", "aux .c", "dot.", "blank ", "a|b"}) {
    SCOPED_TRACE(name);
    std::string path = std::string("c:\\x\\") + name;
    auto refused = [](int result) { return result == -1 && sys_error == ERR_BADNAME; };
    EXPECT_TRUE(refused(sys_mkdir(path)));
    EXPECT_TRUE(refused(sys_open(path, OpenMode::replace)));
    EXPECT_TRUE(refused(sys_rename(x, "f", path)));
    EXPECT_TRUE(refused(sys_rename_over(x, "f", path)));
    std::string temp;
    int h = sys_create_temp(path, temp);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(refused(sys_take_place_of(h, path)));
    ASSERT_EQ(sys_close(h), 0);
    EXPECT_TRUE(refused(sys_commit_temp(temp, path)));
    ASSERT_EQ(sys_delete(temp), 0);
    EXPECT_EQ(this->names("c:\\x"), std::vector<std::string>{"f"});
  }
  EXPECT_EQ(sys_close_dir(x), 0);
}

}  // namespace
