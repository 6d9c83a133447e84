#include "platform/posix/cpus.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace posix {

namespace {

// The text of a small file that the kernel makes (one read may not give it all); empty
// when it cannot be read.
std::string small_file(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The processors of the affinity mask, however many the machine has; 0 when unknown.
int affinity_cpus() {
  for (int size = 1024; size <= (1 << 20); size *= 4) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return 0;
    std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    int got = sched_getaffinity(0, bytes, set);
    int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count;
    if (errno != EINVAL) return 0;
  }
  return 0;
}

// The line of `text` that begins with `start`, less that beginning; empty when
// there is none.
std::string_view line_after(std::string_view text, std::string_view start) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.substr(0, start.size()) == start) return line.substr(start.size());
    at = end + 1;
  }
  return {};
}

}  // namespace

std::string cgroup2_group(std::string_view mountinfo, std::string_view cgroup, std::string& top) {
  top.clear();
  std::string_view path = line_after(cgroup, "0::");
  if (path.empty() || path[0] != '/') return std::string();
  for (std::size_t at = 0; at < mountinfo.size();) {
    std::size_t end = mountinfo.find('\n', at);
    if (end == std::string_view::npos) end = mountinfo.size();
    std::string_view line = mountinfo.substr(at, end - at);
    at = end + 1;
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ...
    std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos || line.substr(dash + 3, 8) != "cgroup2 ") continue;
    std::vector<std::string_view> fields;
    for (std::size_t f = 0; f < dash && fields.size() < 5;) {
      std::size_t space = line.find(' ', f);
      if (space == std::string_view::npos || space > dash) space = dash;
      fields.push_back(line.substr(f, space - f));
      f = space + 1;
    }
    if (fields.size() < 5) continue;
    std::string_view root = fields[3];
    // The group lies below the part of the hierarchy that the mount shows.
    std::string_view below = path;
    if (root != "/") {
      if (below.substr(0, root.size()) != root ||
          (below.size() > root.size() && below[root.size()] != '/')) {
        continue;
      }
      below.remove_prefix(root.size());
    }
    top = std::string(fields[4]);
    std::string group = top;
    if (below != "/") group += below;
    return group;
  }
  return std::string();
}

int quota_cpus(const std::string& top, const std::string& group) {
  int least = 0;
  std::string dir = group;
  for (;;) {
    std::string text = small_file(dir + "/cpu.max");
    // "QUOTA PERIOD" in microseconds, or "max PERIOD" for none.
    char* end;
    long long quota = std::strtoll(text.c_str(), &end, 10);
    long long period = end != text.c_str() ? std::strtoll(end, nullptr, 10) : 0;
    if (quota > 0 && period > 0) {
      long long cpus = (quota + period - 1) / period;
      if (least == 0 || cpus < least) least = static_cast<int>(cpus < 1 << 20 ? cpus : 1 << 20);
    }
    if (dir.size() <= top.size()) break;
    std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash < top.size()) break;
    dir.erase(slash);
  }
  return least;
}

int usable_cpus() {
  int cpus = affinity_cpus();
  if (cpus < 1) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    cpus = online < 1 ? 1 : static_cast<int>(online);
  }
  std::string top;
  std::string group =
      cgroup2_group(small_file("/proc/self/mountinfo"), small_file("/proc/self/cgroup"), top);
  if (!group.empty()) {
    int allowed = quota_cpus(top, group);
    if (allowed > 0 && allowed < cpus) cpus = allowed;
  }
  return cpus;
}

}  // namespace posix
