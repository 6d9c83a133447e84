// The processors a run may use: the affinity mask and the control group's CPU quota.
#include "platform/posix/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Checks how the number of usable processors is found. The first test gives mount and process
// lines as plain text and expects the process's group directory and the mount point; the second
// lays out cpu.max files in a temporary tree and expects the least quota in whole processors. The
// last asks about the running process itself, so it compares with the affinity mask instead of
// fixed paths or quotas.
TEST(UsableCpus, TheGroupComesFromTheCgroup2MountAndTheProcesssLine) {
  const std::string v1 =
      "30 24 0:26 / /sys/fs/cgroup/cpu rw,nosuid shared:12 - cgroup cgroup rw,cpu\n";
  struct Case {
    const char* about;
    std::string mountinfo;
    const char* cgroup;
    const char* group;
    const char* top;
  };
  // In the container's case the mount shows only /docker/abc of the hierarchy, so that prefix
  // comes off the process's path /docker/abc/inner, and the rest, /inner, goes below the mount
  // point. Without a cgroup2 mount or a process line starting with 0:: both results are empty.
  const Case cases[] = {
      {"the unified hierarchy",
       v1 + "29 24 0:25 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n",
       "0::/user.slice/run.scope\n", "/sys/fs/cgroup/user.slice/run.scope", "/sys/fs/cgroup"},
      {"beside version 1 controllers",
       "29 24 0:25 / /sys/fs/cgroup/unified rw,nosuid shared:9 - cgroup2 cgroup2 rw\n" + v1,
       "1:cpu:/\n0::/\n", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/unified"},
      {"a container's namespace root",
       "29 24 0:25 /docker/abc /sys/fs/cgroup ro shared:9 - cgroup2 cgroup2 rw\n",
       "0::/docker/abc/inner\n", "/sys/fs/cgroup/inner", "/sys/fs/cgroup"},
      {"no cgroup2 mount", v1, "0::/user.slice\n", "", ""},
      {"no unified line", v1 + "29 24 0:25 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "1:cpu:/\n",
       "", ""},
  };
  for (const Case& c : cases) {
    std::string top;
    EXPECT_EQ(posix::cgroup2_group(c.mountinfo, c.cgroup, top), c.group) << c.about;
    EXPECT_EQ(top, c.top) << c.about;
  }
}

TEST(UsableCpus, TheLeastQuotaOfTheGroupAndTheGroupsAboveIt) {
  char templ[] = "/tmp/pathwren-cpus-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string top = templ;
  const std::string group = top + "/a/b";
  ASSERT_EQ(system(("mkdir -p " + group).c_str()), 0);
  struct Case {
    const char* top_max;  // null: no file
    const char* a_max;
    const char* b_max;
    int cpus;
  };
  // A quota is the time allowed in each period, rounded up to whole processors: 150000 in 100000
  // is 1.5 and counts 2, 5000 in 100000 counts 1. The result 0 stands for no limit: missing files,
  // max or text that is no number.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 0},
      {nullptr, nullptr, "max 100000\n", 0},
      {nullptr, nullptr, "200000 100000\n", 2},
      {nullptr, nullptr, "150000 100000\n", 2},
      {nullptr, nullptr, "5000 100000\n", 1},
      {nullptr, "300000 100000\n", "max 100000\n", 3},
      {"100000 100000\n", "300000 100000\n", "400000 100000\n", 1},
      {nullptr, nullptr, "garbage\n", 0},
  };
  for (const Case& c : cases) {
    for (auto [dir, text] :
         {std::pair{top, c.top_max}, std::pair{top + "/a", c.a_max}, std::pair{group, c.b_max}}) {
      std::string file = dir + "/cpu.max";
      // A file of the case before would otherwise still limit this one where its text is null.
      unlink(file.c_str());
      if (text != nullptr) std::ofstream(file) << text;
    }
    EXPECT_EQ(posix::quota_cpus(top, group), c.cpus)
        << (c.top_max ? c.top_max : "-") << " / " << (c.a_max ? c.a_max : "-") << " / "
        << (c.b_max ? c.b_max : "-");
  }
  ASSERT_EQ(system(("rm -r " + top).c_str()), 0);
}

// A process that may run on one processor counts one, however many the machine has.
TEST(UsableCpus, TheAffinityMaskCounts) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_GE(posix::usable_cpus(), 1);
  EXPECT_LE(posix::usable_cpus(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  int counted = 0;
  // On a thread of its own, so that the test's own thread keeps its mask.
  std::thread one([&] {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(first, &only);
    // Process 0 means the calling thread. When the mask cannot be set, counted stays 0 and the
    // test fails.
    if (sched_setaffinity(0, sizeof only, &only) == 0) counted = posix::usable_cpus();
  });
  one.join();
  EXPECT_EQ(counted, 1);
}

}  // namespace
