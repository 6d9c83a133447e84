// Directory handles and the directory search.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "dos/dos_stamp.h"
#include "dos/search_pattern.h"
#include "platform/host_time.h"
#include "platform/posix/cpus.h"
#include "platform/posix/host.h"

namespace posix {

PosixFind::~PosixFind() {
  if (dir != nullptr) closedir(dir);
  if (owns_fd && fd >= 0) ::close(fd);
}

int PosixPlatform::open_dir(int dir, const std::string& name) {
  int fd;
  int drive = -1;
  if (dir != BY_PATH) {
    // Never through a link: a directory swapped for one since it was found is refused.
    fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    drive = dir_drive(dir);
  } else {
    std::string host;
    DosPath dp;
    if (resolve(name, host, &dp) != 0) return -1;
    drive = dp.drive;
    if (dp.parts.empty()) {
      fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
      int parent;
      std::string host_name;
      if (open_parent(name, parent, host_name) != 0) return -1;
      fd = openat(parent, host_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int saved = errno;
      ::close(parent);
      errno = saved;
    }
  }
  if (fd < 0) return fail(errno == ELOOP ? ERR_NOTDIR : map_errno(errno));
  if (drive >= 0) set_dir_drive(fd, drive);
  sys_error = ERR_NONE;
  return fd;
}

namespace {

// This thread's descriptors are in a table of its own, whose numbers mean nothing to the
// other threads.
thread_local bool own_table = false;

}  // namespace

void PosixPlatform::set_dir_drive(int handle, int drive) {
  // A reader thread renames nothing: its handles' drives are never asked for.
  if (own_table) return;
  if (handle >= 0 && handle < kDirDriveSlots) {
    dir_drive_slots_[handle].store(static_cast<signed char>(drive + 1), std::memory_order_relaxed);
    return;
  }
  std::lock_guard<std::mutex> hold(dir_drives_lock_);
  if (drive >= 0) {
    dir_drives_[handle] = drive;
  } else {
    dir_drives_.erase(handle);
  }
}

int PosixPlatform::dir_drive(int handle) {
  if (own_table) return -1;
  if (handle >= 0 && handle < kDirDriveSlots) {
    return dir_drive_slots_[handle].load(std::memory_order_relaxed) - 1;
  }
  std::lock_guard<std::mutex> hold(dir_drives_lock_);
  auto it = dir_drives_.find(handle);
  return it != dir_drives_.end() ? it->second : -1;
}

int PosixPlatform::close_dir(int handle) {
  set_dir_drive(handle, -1);
  if (::close(handle) != 0) return fail_errno();
  sys_error = ERR_NONE;
  return 0;
}

namespace {

constexpr DosDate kFirstDay = (1 << 5) | 1;  // 1 January 1980: the stamp not read

// The attributes that the kind and the name alone give: a directory or an archived
// file, hidden when the name starts with a dot.
std::uint8_t kind_attributes(const char* name, bool is_dir) {
  return static_cast<std::uint8_t>((is_dir ? ATTR_DIRECTORY : ATTR_ARCHIVE) |
                                   (name[0] == '.' ? ATTR_HIDDEN : 0));
}

}  // namespace

int PosixPlatform::entry_fields(int fd, const char* name, unsigned char type, FindWanted wanted,
                                StoredPath& buffers, DirRecord& rec) {
  rec.size = 0;
  rec.time = 0;
  rec.date = kFirstDay;
  if (!wanted.details && !wanted.attributes && type != DT_UNKNOWN) {
    // The name and the kind, from the directory read itself.
    rec.attr = kind_attributes(name, type == DT_DIR);
    return 0;
  }
  struct stat st;
  if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  bool is_dir = S_ISDIR(st.st_mode);
  if (wanted.attributes) {
    rec.attr = static_cast<std::uint8_t>(listed_attributes(fd, name, st, buffers));
  } else {
    rec.attr = kind_attributes(name, is_dir);
  }
  if (wanted.details || wanted.attributes) {
    rec.size = is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    // Local time costs most of all: only when a date or time is read.
    if (wanted.stamps) pack_host_time(st.st_mtime, rec.time, rec.date);
  }
  return 0;
}

int PosixPlatform::fill_record(PosixFind& find, const char* name, unsigned char type,
                               FindRecord& rec) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    // "." and ".." are directories that every caller passes over.
    rec.attr = ATTR_DIRECTORY;
    rec.size = 0;
    rec.time = 0;
    rec.date = kFirstDay;
  } else {
    // The stored attributes cost a system call, and size and stamps another: each only
    // when wanted, or when the mask must judge hidden and system entries.
    bool need_attr =
        find.attributes || (find.mask & (ATTR_HIDDEN | ATTR_SYSTEM)) != (ATTR_HIDDEN | ATTR_SYSTEM);
    DirRecord fields;
    if (entry_fields(find.fd, name, type, FindWanted{find.details, need_attr, true}, find.stored,
                     fields) != 0) {
      return -1;
    }
    rec.attr = fields.attr;
    rec.size = fields.size;
    rec.time = fields.time;
    rec.date = fields.date;
  }
  int hidden_kinds = rec.attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
  if ((hidden_kinds & ~find.mask) != 0) {
    errno = ENOENT;  // for the search, not there
    return -1;
  }
  rec.name = name;
  return 0;
}

int PosixPlatform::read_dir(int dir, FindWanted wanted, bool first, DirListing& out) {
  // A block straight from the kernel a part, from the handle's own offset: a handle is
  // read by one thread at a time. A fresh handle is at its start; one read to its end
  // before gives nothing there, not even "." and "..": it is read again from the start.
  // Room past the block's end lets names be looked at and copied sixteen bytes at a time.
  constexpr std::size_t kBlock = 32 * 1024;
  constexpr std::size_t kRoom = 16;
  alignas(16) char block[kBlock + kRoom];
  ssize_t got = getdents64(dir, block, kBlock);
  if (got == 0 && first) {
    if (lseek(dir, 0, SEEK_SET) != 0) return fail_errno();
    got = getdents64(dir, block, kBlock);
  }
  if (got < 0) return fail_errno();
  sys_error = ERR_NONE;
  if (got == 0) return 0;
  std::memset(block + got, 0, kRoom);
  // The block's names take no more room than the block: they are copied straight into
  // the listing's text, which is cut to what they took at the end.
  std::string& names = out.names;
  std::size_t used = names.size();
  names.resize(used + static_cast<std::size_t>(got) + kRoom);
  StoredPath buffers;
  for (ssize_t at = 0; at < got;) {
    const auto* e = reinterpret_cast<const dirent64*>(block + at);
    at += e->d_reclen;
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    if (name[0] == '~' && is_own_temp(dir, name, buffers)) {
      if (wanted.clear_left_temps) remove_if_left(dir, name);
      continue;
    }
    std::size_t length = showable_length(name);
    if (length == 0) {
      ++out.unshowable;
      continue;
    }
    DirRecord rec;
    rec.file_number = e->d_ino;
    if (!wanted.details && !wanted.attributes && e->d_type != DT_UNKNOWN) {
      // The name and the kind, from the directory read itself.
      rec.attr = kind_attributes(name, e->d_type == DT_DIR);
      rec.date = kFirstDay;
    } else if (entry_fields(dir, name, e->d_type, wanted, buffers, rec) != 0) {
      // An entry that went away since the directory was read is passed over; one whose
      // fields cannot be had otherwise (a folder that can be read but not searched)
      // fails the read with the reason, never left out unsaid.
      if (errno == ENOENT) continue;
      int reason = errno;
      names.resize(used);
      errno = reason;
      return fail_errno();
    }
    rec.name_at = static_cast<std::uint32_t>(used);
    rec.name_size = static_cast<std::uint32_t>(length);
    // The name and its '\0', sixteen bytes at a time.
    for (std::size_t k = 0; k <= length; k += 16) std::memcpy(&names[used + k], name + k, 16);
    used += length + 1;
    out.records.push_back(rec);
  }
  names.resize(used);
  sys_error = ERR_NONE;
  return 1;
}

namespace {

int thread_count() {
  constexpr long kMostThreads = 12;
  if (const char* given = std::getenv("PATHWREN_THREADS"); given != nullptr && *given != '\0') {
    char* end;
    long n = std::strtol(given, &end, 10);
    if (*end == '\0' && n >= 1) return static_cast<int>(n < 64 ? n : 64);
  }
  int cpus = usable_cpus();
  return cpus < kMostThreads ? cpus : static_cast<int>(kMostThreads);
}

// Grows the process's table of descriptors to hold as many as a deep walk keeps open
// (at most `allowed`), while one thread runs: grown later, with threads, each growth
// waits for every processor to pass a quiescent state, some milliseconds each.
void size_descriptor_table(rlim_t allowed) {
  constexpr rlim_t kMost = 8192;
  rlim_t top = (allowed < kMost ? allowed : kMost) - 1;
  int probe = ::open("/", O_PATH | O_CLOEXEC);
  if (probe < 0) return;
  int high = fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(top));
  if (high >= 0) ::close(high);
  ::close(probe);
}

// A descriptor of thread `tid` of this process, for taking descriptors from its table
// (Linux 6.9 on; -1 before).
int open_thread_fd(int tid) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
  constexpr int kPidfdThread = O_EXCL;  // a thread's, not its process's
  return static_cast<int>(syscall(SYS_pidfd_open, tid, kPidfdThread));
#else
  (void)tid;
  errno = ENOSYS;
  return -1;
#endif
}

// A descriptor of the same open directory as descriptor `fd` of the thread that
// `thread_fd` names, in this thread's table.
int take_fd(int thread_fd, int fd) {
#if defined(SYS_pidfd_getfd)
  return static_cast<int>(syscall(SYS_pidfd_getfd, thread_fd, fd, 0));
#else
  (void)thread_fd;
  (void)fd;
  errno = ENOSYS;
  return -1;
#endif
}

// Whether this host hands descriptors from one thread's table to another's.
bool hands_over_fds() {
  int self = open_thread_fd(static_cast<int>(gettid()));
  if (self < 0) return false;
  int copy = take_fd(self, self);
  if (copy >= 0) ::close(copy);
  ::close(self);
  return copy >= 0;
}

// The descriptors of the threads this one has taken descriptors from, in its own table.
struct ThreadFd {
  int tid;
  int fd;
};
thread_local std::vector<ThreadFd> thread_fds;

}  // namespace

int PosixPlatform::reader_threads() {
  int threads = thread_count();
  if (threads == 1) return 1;
  // Threads keep descriptors open besides the walk's own: with a table too small for
  // them, they would fail where one thread does not.
  constexpr rlim_t kLeast = 1024;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < kLeast) return 1;
  size_descriptor_table(limit.rlim_cur);
  // ThreadSanitizer knows one descriptor table a process: the same number in two tables
  // would show as a race.
#if defined(__SANITIZE_THREAD__)
  constexpr bool kOneTable = true;
#else
  constexpr bool kOneTable = false;
#endif
  private_tables_.store(!kOneTable && hands_over_fds(), std::memory_order_relaxed);
  return threads;
}

void PosixPlatform::reader_begins() {
  // A table of its own: a copy of the shared one, as it is now.
  if (private_tables_.load(std::memory_order_relaxed) && unshare(CLONE_FILES) == 0) {
    own_table = true;
  }
}

int PosixPlatform::reader_token() {
  thread_local int tid = static_cast<int>(gettid());
  return tid;
}

int PosixPlatform::adopt_dir(int owner, int dir) {
  int fd;
  if (private_tables_.load(std::memory_order_relaxed)) {
    auto known = std::find_if(thread_fds.begin(), thread_fds.end(),
                              [owner](const ThreadFd& t) { return t.tid == owner; });
    if (known == thread_fds.end()) {
      int thread_fd = open_thread_fd(owner);
      if (thread_fd < 0) return fail_errno();
      // Kept while this thread lives: a thread's own table goes with it.
      known = thread_fds.insert(thread_fds.end(), ThreadFd{owner, thread_fd});
    }
    fd = take_fd(known->fd, dir);
  } else {
    fd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return fail_errno();
  set_dir_drive(fd, dir_drive(dir));
  sys_error = ERR_NONE;
  return fd;
}

int PosixPlatform::handles_allowed() {
  constexpr rlim_t kMost = 1 << 20;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kMost) return kMost;
  return static_cast<int>(limit.rlim_cur);
}

int PosixPlatform::find_first(int dir, const std::string& pattern, std::uint8_t mask,
                              FindRecord& rec, FindWanted wanted) {
  rec.state.reset();
  rec.unshowable = 0;
  auto find = std::make_unique<PosixFind>();
  find->mask = mask;
  find->details = wanted.details;
  find->attributes = wanted.attributes;
  if (dir == BY_PATH) {
    std::string host;
    DosPath dp;
    if (resolve(pattern, host, &dp) != 0) return -1;
    if (dp.parts.empty()) return fail(ERR_NOENT);
    find->pattern = dp.parts.back();
    find->owns_fd = true;
    if (!has_wildcards(find->pattern)) {
      // One named entry: looked up directly, never by reading its directory.
      std::string name;
      if (open_parent(pattern, find->fd, name) != 0) return fail(ERR_NOENT);
      if (!showable_name(name) || is_own_temp(find->fd, name.c_str(), find->stored)) {
        return fail(ERR_NOENT);
      }
      find->details = true;
      if (fill_record(*find, name.c_str(), DT_UNKNOWN, rec) != 0) {
        return fail(errno == ENOENT ? ERR_NOENT : map_errno(errno));
      }
      rec.state = std::move(find);
      sys_error = ERR_NONE;
      return 0;
    }
    std::string host_dir = host.substr(0, host.rfind('/') + 1);
    find->fd = ::open(host_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (find->fd < 0) return fail(errno == ENOTDIR ? ERR_NOENT : map_errno(errno));
  } else {
    find->fd = dir;
    find->pattern = pattern;
  }
  struct stat st;
  if (fstat(find->fd, &st) != 0) return fail_errno();
  // The root of a drive has no "." and ".."; they come first everywhere else, as on DOS,
  // whatever order the host's file system keeps.
  find->dots_left = is_drive_root(st) ? 0 : 2;
  int copy = openat(find->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return fail_errno();
  find->dir = fdopendir(copy);
  if (find->dir == nullptr) {
    ::close(copy);
    return fail_errno();
  }
  rec.state = std::move(find);
  return find_next(rec);
}

int PosixPlatform::find_next(FindRecord& rec) {
  auto* find = static_cast<PosixFind*>(rec.state.get());
  if (find == nullptr || find->dir == nullptr) return fail(ERR_NOENT);
  while (find->dots_left > 0) {
    const char* dots = find->dots_left-- == 2 ? "." : "..";
    if (wildcard_match(dots, find->pattern) && fill_record(*find, dots, DT_DIR, rec) == 0) {
      sys_error = ERR_NONE;
      return 0;
    }
  }
  for (;;) {
    errno = 0;
    dirent* e = readdir(find->dir);
    if (e == nullptr) break;
    const char* name = e->d_name;
    std::string_view text(name);
    if (text == "." || text == "..") continue;
    if (name[0] == '~' && is_own_temp(find->fd, name, find->stored)) continue;
    if (!showable_name(text)) {
      ++rec.unshowable;
      continue;
    }
    if (!wildcard_match(text, find->pattern)) continue;
    if (fill_record(*find, name, e->d_type, rec) == 0) {
      sys_error = ERR_NONE;
      return 0;
    }
    // An entry that went away is passed over; one whose fields cannot be had otherwise
    // ends the search with the reason.
    if (errno != ENOENT) break;
  }
  int error = errno != 0 ? map_errno(errno) : ERR_NOENT;
  closedir(find->dir);
  find->dir = nullptr;
  return fail(error);
}

}  // namespace posix
