// Reading a whole directory by its handle, on the in-memory machine and on the POSIX host
// over real temporary folders: the listing gives what the directory search gives for the
// same directory, field for field and in the same order, for every choice of fields.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "testing/memory_machine.h"

namespace {

struct MemoryHost {
  MemoryMachine machine;
  void set_up() { sys_use(&machine); }
  void tear_down() {}
};

struct PosixHost {
  std::string root;
  void set_up() {
    char templ[] = "/tmp/pathwren-read-dir-XXXXXX";
    root = mkdtemp(templ);
    setenv("PATHWREN_DRIVE_C", root.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_EQ(chdir(root.c_str()), 0);
    std::string problem;
    sys_use(host_platform(problem));
    ASSERT_EQ(problem, "");
  }
  void tear_down() {
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_EQ(std::system(("chmod -R u+w " + root + " && rm -rf " + root).c_str()), 0);
    unsetenv("PATHWREN_DRIVE_C");
  }
};

// What both give for one entry, in one comparable text.
std::string line_of(const std::string& name, std::uint8_t attr, DosTime time, DosDate date,
                    std::uint64_t size) {
  return name + " attr=" + std::to_string(attr) + " time=" + std::to_string(time) +
         " date=" + std::to_string(date) + " size=" + std::to_string(size);
}

// The search of the directory open as `dir`, as read_dir would give it: without "."
// and "..", nor volume labels.
std::vector<std::string> searched(int dir, FindWanted wanted) {
  std::vector<std::string> lines;
  FindRecord rec;
  for (int r = sys_find_first(dir, "*.*", FIND_ALL, rec, wanted); r == 0; r = sys_find_next(rec)) {
    if (rec.name == "." || rec.name == ".." || (rec.attr & ATTR_VOLUME) != 0) continue;
    lines.push_back(line_of(rec.name, rec.attr, rec.time, rec.date, rec.size));
  }
  return lines;
}

std::vector<std::string> lines_of(const DirListing& listing) {
  std::vector<std::string> lines;
  for (const DirRecord& rec : listing.records) {
    lines.push_back(
        line_of(std::string(listing.name(rec)), rec.attr, rec.time, rec.date, rec.size));
  }
  return lines;
}

template <typename Host>
class ReadDir : public ::testing::Test {
 protected:
  Host host;
  void SetUp() override { host.set_up(); }
  void TearDown() override { host.tear_down(); }

  // A file made through the platform, with its contents, stamp and attributes.
  static void put(const std::string& path, std::size_t size, DosTime time, DosDate date,
                  std::uint8_t attr) {
    int h = sys_open(path, OpenMode::replace);
    ASSERT_GE(h, 0) << path;
    std::string data(size, 'x');
    ASSERT_EQ(sys_write(h, data.data(), data.size()), static_cast<long>(size));
    ASSERT_EQ(sys_set_stamp(h, time, date), 0);
    ASSERT_EQ(sys_close(h), 0);
    ASSERT_EQ(sys_set_attr(BY_PATH, path, attr), 0) << path;
  }
};

using Hosts = ::testing::Types<MemoryHost, PosixHost>;
TYPED_TEST_SUITE(ReadDir, Hosts);

TYPED_TEST(ReadDir, GivesWhatTheSearchGivesForEveryChoiceOfFields) {
  ASSERT_EQ(sys_mkdir("c:\\t"), 0);
  ASSERT_EQ(sys_mkdir("c:\\t\\sub"), 0);
  this->put("c:\\t\\plain.txt", 5, 0x6000, 0x14CD, ATTR_ARCHIVE);
  this->put("c:\\t\\hidden.c", 1234, 0x7A2F, 0x2A31, ATTR_HIDDEN | ATTR_SYSTEM);
  this->put("c:\\t\\locked", 0, 0x0021, 0x0021, ATTR_READONLY);
  this->put("c:\\t\\.dot", 70000, 0xBF7D, 0x2D9F, ATTR_HIDDEN | ATTR_ARCHIVE);
  int dir = sys_open_dir(BY_PATH, "c:\\t");
  ASSERT_GE(dir, 0);
  DirListing listing;
  for (FindWanted wanted : {FindWanted{false, false}, FindWanted{true, false},
                            FindWanted{false, true}, FindWanted{true, true}}) {
    SCOPED_TRACE(testing::Message()
                 << "details " << wanted.details << ", attributes " << wanted.attributes);
    ASSERT_EQ(sys_read_dir(dir, wanted, listing), 0);
    EXPECT_EQ(sys_error, ERR_NONE);
    EXPECT_EQ(lines_of(listing), searched(dir, wanted));
    EXPECT_EQ(listing.records.size(), 5u);
    // Read again through the same handle: the same entries, in the same listing.
    ASSERT_EQ(sys_read_dir(dir, wanted, listing), 0);
    EXPECT_EQ(lines_of(listing), searched(dir, wanted));
  }
  ASSERT_EQ(sys_close_dir(dir), 0);
}

TYPED_TEST(ReadDir, AnEmptyDirectoryAndADriveRootGiveTheirEntriesOnly) {
  ASSERT_EQ(sys_mkdir("c:\\empty"), 0);
  int dir = sys_open_dir(BY_PATH, "c:\\empty");
  ASSERT_GE(dir, 0);
  DirListing listing;
  listing.add("stale", DirRecord{});
  ASSERT_EQ(sys_read_dir(dir, FindWanted{true, true}, listing), 0);
  EXPECT_TRUE(listing.records.empty());
  EXPECT_TRUE(listing.names.empty());
  sys_close_dir(dir);
  int root = sys_open_dir(BY_PATH, "c:\\");
  ASSERT_GE(root, 0);
  ASSERT_EQ(sys_read_dir(root, FindWanted{}, listing), 0);
  ASSERT_EQ(listing.records.size(), 1u);
  EXPECT_EQ(lines_of(listing), searched(root, FindWanted{}));
  sys_close_dir(root);
}

class PosixReadDir : public ::testing::Test {
 protected:
  PosixHost host;
  void SetUp() override { host.set_up(); }
  void TearDown() override { host.tear_down(); }
};

TEST_F(PosixReadDir, PassesOverNamesTheViewCannotShowAndReadsLinksAsThemselves) {
  std::string t = host.root + "/t";
  ASSERT_EQ(::mkdir(t.c_str(), 0755), 0);
  for (const char* name : {"ok.txt", "a:b", "back\\slash", "star*", "tab\tname"}) {
    int fd = ::open((t + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  ASSERT_EQ(symlink("/", (t + "/link").c_str()), 0);
  int dir = sys_open_dir(BY_PATH, "c:\\t");
  ASSERT_GE(dir, 0);
  DirListing listing;
  ASSERT_EQ(sys_read_dir(dir, FindWanted{true, true}, listing), 0);
  EXPECT_EQ(lines_of(listing), searched(dir, FindWanted{true, true}));
  std::vector<std::string> names;
  for (const DirRecord& rec : listing.records) names.emplace_back(listing.name(rec));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link", "ok.txt"}));
  sys_close_dir(dir);
}

TEST_F(PosixReadDir, ThreadsReadAtOnceEachThroughItsOwnHandles) {
  // Stored attributes on every file, so that each read takes the attribute path too.
  std::string t = host.root + "/t";
  ASSERT_EQ(::mkdir(t.c_str(), 0755), 0);
  for (int i = 0; i < 300; ++i) {
    std::string path = t + "/f" + std::to_string(i);
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "xyz", static_cast<std::size_t>(i % 4)), i % 4);
    ::close(fd);
    if (i % 3 == 0) setxattr(path.c_str(), "user.DOSATTRIB", "0x4", 3, 0);
  }
  int parent = sys_open_dir(BY_PATH, "c:\\");
  ASSERT_GE(parent, 0);
  int dir = sys_open_dir(parent, "t");
  ASSERT_GE(dir, 0);
  DirListing expected;
  ASSERT_EQ(sys_read_dir(dir, FindWanted{true, true}, expected), 0);
  sys_close_dir(dir);
  ASSERT_GT(sys_reader_threads(), 0);
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    threads.emplace_back([&, k] {
      for (int round = 0; round < 20; ++round) {
        int handle = sys_open_dir(parent, "t");
        DirListing listing;
        if (handle < 0 || sys_read_dir(handle, FindWanted{true, true}, listing) != 0) return;
        sys_close_dir(handle);
        seen[k] = lines_of(listing);
        if (seen[k] != lines_of(expected)) return;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& lines : seen) EXPECT_EQ(lines, lines_of(expected));
  sys_close_dir(parent);
}

TEST_F(PosixReadDir, ThreadsComeFromTheVariableOrTheProcessors) {
  struct Case {
    const char* value;  // null: unset
    int threads;        // 0: the processors, at most 8
  };
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  int processors = static_cast<int>(cores < 1 ? 1 : cores > 8 ? 8 : cores);
  const Case cases[] = {{nullptr, 0}, {"1", 1},  {"3", 3},   {"200", 64},
                        {"0", 0},     {"-2", 0}, {"two", 0}, {"", 0}};
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      setenv("PATHWREN_THREADS", c.value, 1);
    } else {
      unsetenv("PATHWREN_THREADS");
    }
    EXPECT_EQ(sys_reader_threads(), c.threads != 0 ? c.threads : processors)
        << (c.value != nullptr ? c.value : "unset");
  }
  unsetenv("PATHWREN_THREADS");
}

}  // namespace
