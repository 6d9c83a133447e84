// The processors that this process may use, for the number of threads a run starts.
#pragma once

#include <string>
#include <string_view>

namespace posix {

// The processors of this process's affinity mask, fewer where the CPU quota of its
// control group (cgroup v2 cpu.max, of its group and each group above) allows less time
// than that; at least 1.
int usable_cpus();

// The folder of the process's cgroup v2 group, from the texts of /proc/self/mountinfo
// (where the cgroup2 file system is mounted) and /proc/self/cgroup (the "0::" line); empty
// when there is none. Gives in `top` the folder where the mount begins.
std::string cgroup2_group(std::string_view mountinfo, std::string_view cgroup, std::string& top);

// The processors that the cpu.max files of `group` and of every folder above it up to
// `top` allow: the least of their quotas over their periods, rounded up; 0 when none sets
// a quota ("max", or no such file).
int quota_cpus(const std::string& top, const std::string& group);

}  // namespace posix
