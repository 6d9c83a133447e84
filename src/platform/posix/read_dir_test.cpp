// Reading a directory by its handle on the POSIX host, over real temporary folders:
// names the view cannot show, links, threads. What every platform's listing gives is held
// to the platform's contract (platform_contract.h).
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
#include "platform/posix/cpus.h"

namespace {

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
  ASSERT_EQ(read_whole_dir(dir, FindWanted{true, true}, listing), 0);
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
  ASSERT_EQ(read_whole_dir(dir, FindWanted{true, true}, expected), 0);
  sys_close_dir(dir);
  ASSERT_GT(sys_reader_threads(), 0);
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    threads.emplace_back([&, k] {
      for (int round = 0; round < 20; ++round) {
        int handle = sys_open_dir(parent, "t");
        DirListing listing;
        if (handle < 0 || read_whole_dir(handle, FindWanted{true, true}, listing) != 0) return;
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

// A reader thread walks through handles of its own, adopted from the thread that opened
// the directory: the walking thread, or another reader thread. Closing one leaves the
// other as it was.
TEST_F(PosixReadDir, ReaderThreadsAdoptEachOthersHandles) {
  std::string t = host.root + "/t";
  ASSERT_EQ(::mkdir(t.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((t + "/sub").c_str(), 0755), 0);
  for (const char* name : {"a", "b", "sub/c"}) {
    int fd = ::open((t + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ASSERT_GT(sys_reader_threads(), 0);
  int dir = sys_open_dir(BY_PATH, "c:\\t");
  ASSERT_GE(dir, 0);
  DirListing expected;
  ASSERT_EQ(read_whole_dir(dir, FindWanted{}, expected), 0);
  int walker = sys_reader_token();
  // The first reader adopts the walking thread's handle and opens "sub" through its own;
  // the second adopts that one from the first, while the first keeps it open.
  std::vector<std::string> first_saw, second_saw;
  int second_error = -1;
  std::thread first([&] {
    sys_reader_begins();
    int mine = sys_adopt_dir(walker, dir);
    if (mine < 0) return;
    DirListing listing;
    if (read_whole_dir(mine, FindWanted{}, listing) == 0) first_saw = lines_of(listing);
    int sub = sys_open_dir(mine, "sub");
    sys_close_dir(mine);
    int owner = sys_reader_token();
    std::thread second([&] {
      sys_reader_begins();
      int theirs = sys_adopt_dir(owner, sub);
      second_error = theirs < 0 ? sys_error : 0;
      DirListing in_sub;
      if (theirs >= 0 && read_whole_dir(theirs, FindWanted{}, in_sub) == 0) {
        second_saw = lines_of(in_sub);
      }
      if (theirs >= 0) sys_close_dir(theirs);
    });
    second.join();
    sys_close_dir(sub);
  });
  first.join();
  EXPECT_EQ(first_saw, lines_of(expected));
  EXPECT_EQ(second_error, 0);
  ASSERT_EQ(second_saw.size(), 1u);
  EXPECT_EQ(second_saw[0].substr(0, 2), "c ");
  // The walking thread's handle is still its own, whole.
  DirListing again;
  ASSERT_EQ(sys_read_dir(dir, FindWanted{}, again), 1);
  EXPECT_EQ(lines_of(again), lines_of(expected));
  sys_close_dir(dir);
}

TEST_F(PosixReadDir, ThreadsComeFromTheVariableOrTheProcessors) {
  struct Case {
    const char* value;  // null: unset
    int threads;        // 0: the processors it may use, at most 12
  };
  int cores = posix::usable_cpus();
  int processors = cores > 12 ? 12 : cores;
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
