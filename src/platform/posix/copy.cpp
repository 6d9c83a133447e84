// What copying needs beyond plain files: new files that no name shows until they are
// complete, put in place of old ones with what those kept; attributes carried from one
// file to another; symbolic links copied as links; the kernel's own copy.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string_view>
#include <vector>

#include "platform/posix/host.h"

namespace posix {

namespace {

// How the run gives a name to a file made without one: found out with its first such
// file, since it depends on the runner's capabilities and on /proc, not on the folder.
enum LinkWay : int { link_unknown, link_empty_path, link_proc, link_none };
std::atomic<int> link_way{link_unknown};

std::atomic<unsigned> temp_counter{0};

// Marks the new file open as `fd` as a run's own temporary file; a file system without
// extended attributes leaves it unmarked, an ordinary file to every later run.
void mark_temp(int fd) { fsetxattr(fd, kTempMark, "", 0, 0); }

// A name for a temporary file in the directory `dir`, never the same twice in this
// process, and none that is there already: the interruption removes the name it is
// told of, so it must never be told the name of a file of someone else's.
void next_temp_name(int dir, char (&name)[48]) {
  struct stat st;
  do {
    std::snprintf(name, sizeof name, "~pw%ld-%u.tmp", static_cast<long>(getpid()),
                  temp_counter.fetch_add(1, std::memory_order_relaxed) + 1);
  } while (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0);
}

// True when the folder open as `dir` lets no name in it go again (an append-only or
// immutable folder): a name made there for a while could never be taken back, so none is.
bool keeps_every_name(int dir) {
  int flags = 0;
  if (ioctl(dir, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Gives the file without a name, open as `fd`, the name `name` in the directory `dir`,
// never replacing anything: 0, or -1 with errno. ENOENT, EPERM and EACCES from both ways
// mean that this run cannot name such files at all.
int link_unnamed(int fd, int dir, const char* name) {
  int way = link_way.load(std::memory_order_relaxed);
  if (way == link_unknown || way == link_empty_path) {
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) {
      link_way.store(link_empty_path, std::memory_order_relaxed);
      return 0;
    }
    if (errno != ENOENT && errno != EPERM && errno != EACCES) return -1;
    if (way == link_empty_path) return -1;
  }
  if (way != link_none) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/thread-self/fd/%d", fd);
    if (linkat(AT_FDCWD, path, dir, name, AT_SYMLINK_FOLLOW) == 0) {
      link_way.store(link_proc, std::memory_order_relaxed);
      return 0;
    }
    if (errno != ENOENT && errno != EPERM && errno != EACCES) return -1;
  }
  link_way.store(link_none, std::memory_order_relaxed);
  errno = ENOENT;
  return -1;
}

// True when this run can give names to files made without one: found out once, on a
// file of its own that never keeps the name it is given.
bool can_link(int dir) {
  // Where the name could not go again, the file system tells with each file.
  if (keeps_every_name(dir)) return true;
  int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  char name[48];
  int result = -1;
  do {
    next_temp_name(dir, name);
    int slot = note_unfinished_temp(dir, name);
    if (slot < 0) break;
    result = link_unnamed(fd, dir, name);
    if (result == 0) unlinkat(dir, name, 0);
    forget_unfinished_temp(slot);
  } while (result != 0 && errno == EEXIST);
  ::close(fd);
  return link_way.load(std::memory_order_relaxed) != link_none;
}

// Renames `from` over nothing: ERR_EXIST when `to` is there.
int rename_new(int dir, const char* from, const char* to) {
  if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the call: a second name, which never replaces, then the first
  // one goes.
  if (linkat(dir, from, dir, to, 0) != 0) return -1;
  unlinkat(dir, from, 0);
  return 0;
}

// The extended attributes of an entry: through a descriptor of it where the runner may
// open it for reading, otherwise by its directory and its name (never through /proc
// where the kernel can do without).
class EntryXattrs {
 public:
  EntryXattrs(int dir, const char* name, const struct stat& st) : dir_(dir), name_(name) {
    fd_ = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat open_st;
    if (fd_ >= 0 &&
        (fstat(fd_, &open_st) != 0 || open_st.st_ino != st.st_ino || open_st.st_dev != st.st_dev)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~EntryXattrs() {
    if (fd_ >= 0) ::close(fd_);
  }
  EntryXattrs(const EntryXattrs&) = delete;
  EntryXattrs& operator=(const EntryXattrs&) = delete;

  // The names, each ended by a NUL: false when they cannot be read.
  bool list(std::string& names) { return read(nullptr, names); }
  bool get(const char* attr, std::string& value) { return read(attr, value); }

 private:
  bool read(const char* attr, std::string& out) {
    out.resize(256);
    for (int tries = 0; tries < 4; ++tries) {
      ssize_t n = call(attr, out.data(), out.size());
      if (n >= 0) {
        out.resize(static_cast<std::size_t>(n));
        return true;
      }
      if (errno != ERANGE) return false;
      ssize_t needed = call(attr, nullptr, 0);
      if (needed < 0) return false;
      out.resize(static_cast<std::size_t>(needed) + 1);
    }
    return false;
  }
  ssize_t call(const char* attr, char* value, std::size_t size) {
    if (fd_ >= 0) {
      return attr != nullptr ? fgetxattr(fd_, attr, value, size) : flistxattr(fd_, value, size);
    }
    return entry_xattr(dir_, name_, attr, value, size, buffers_);
  }

  int dir_;
  const char* name_;
  int fd_ = -1;
  StoredPath buffers_;
};

// The names of a list of extended attributes, each ended by a NUL.
std::vector<std::string_view> names_in(const std::string& list) {
  std::vector<std::string_view> names;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) names.emplace_back(list.data() + at, end - at);
    at = end + 1;
  }
  return names;
}

// Gives the new file the owner, group and extended attributes (access lists and stored
// attributes among them) of the entry `name` of `dir`, whose lstat is `st`, each as far
// as the runner may give it, and notes its permission bits for when the file is placed:
// in that order, since a change of owner clears the set-user-ID bit, an access list sets
// the group's bits, and a file without write permission takes no attribute from an owner
// who is not root. File capabilities never go with new content, nor, unless the runner
// is root, the set-user-ID and set-group-ID bits: what writing the old file in place
// would have left.
void take_metadata(TempFile& temp, int dir, const char* name, const struct stat& st,
                   bool as_rewritten) {
  int to = temp.handle;
  struct stat now;
  if (fstat(to, &now) == 0 && (now.st_uid != st.st_uid || now.st_gid != st.st_gid)) {
    // The group alone may still be one of the runner's; else the runner's stay.
    if (fchown(to, st.st_uid, st.st_gid) != 0 &&
        fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0) {
      sys_error = ERR_NONE;
    }
  }
  EntryXattrs from(dir, name, st);
  std::string wanted_list, had_list, value;
  if (from.list(wanted_list)) {
    std::vector<std::string_view> wanted = names_in(wanted_list);
    // What the new file got from its folder (an inherited access list) and the old one
    // has not goes.
    had_list.resize(1024);
    ssize_t n = flistxattr(to, had_list.data(), had_list.size());
    had_list.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (std::string_view had : names_in(had_list)) {
      if (had != kTempMark && std::find(wanted.begin(), wanted.end(), had) == wanted.end()) {
        fremovexattr(to, std::string(had).c_str());
      }
    }
    const std::string_view acl = "system.posix_acl_access";
    std::stable_partition(wanted.begin(), wanted.end(),
                          [&](std::string_view w) { return w != acl; });
    for (std::string_view attr : wanted) {
      if ((as_rewritten && attr == "security.capability") || attr == kTempMark) continue;
      std::string key(attr);
      if (from.get(key.c_str(), value)) fsetxattr(to, key.c_str(), value.data(), value.size(), 0);
    }
  }
  temp.mode = st.st_mode & 07777;
  if (as_rewritten && geteuid() != 0) temp.mode &= ~static_cast<std::uint32_t>(S_ISUID | S_ISGID);
  temp.mode_later = true;
  sys_error = ERR_NONE;
}

}  // namespace

int PosixPlatform::create_temp(int dir, const std::string& name, int like, TempFile& temp) {
  temp = TempFile();
  temp.target = name;
  mode_t mode = 0666;
  if (like >= 0) {
    struct stat st;
    if (fstat(like, &st) != 0) return fail_errno();
    mode = st.st_mode & 0777;
  }
  // A new file has no attribute bits, so it is never read-only: its owner reads and
  // writes it, and its group and others get the bits of `like` less the umask.
  mode |= S_IRUSR | S_IWUSR;
  int fd = -1;
  if (link_way.load(std::memory_order_relaxed) != link_none) {
    fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    // Folders whose file system makes no file without a name take a named one.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      return fail_errno();
    }
    if (fd >= 0 && link_way.load(std::memory_order_relaxed) == link_unknown && !can_link(dir)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    if (keeps_every_name(dir)) return fail(map_errno(EPERM));
    char made[48];
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
      next_temp_name(dir, made);
      // Known to the interruption before it exists, so that no moment leaves it unknown.
      temp.slot = note_unfinished_temp(dir, made);
      if (temp.slot < 0) return fail(ERR_MFILE);
      fd = openat(dir, made, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0) {
        int saved = errno;
        forget_unfinished_temp(temp.slot);
        temp.slot = -1;
        errno = saved;
        if (errno != EEXIST) return fail_errno();
      }
    }
    if (fd < 0) return fail_errno();
    mark_temp(fd);
    // The lock tells a later run that this one is alive; a second descriptor keeps it
    // while the file is closed before its rename.
    flock(fd, LOCK_EX | LOCK_NB);
    temp.lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    temp.name = made;
  }
  struct stat made_st;
  if (fstat(fd, &made_st) == 0 && (made_st.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
    // A umask that takes the owner's own bits away is passed over for them.
    temp.mode = (made_st.st_mode & 07777) | S_IRUSR | S_IWUSR;
    temp.mode_later = true;
  }
  temp.handle = fd;
  temp.dir = dir;
  sys_error = ERR_NONE;
  return fd;
}

int PosixPlatform::may_replace(int dir, const std::string& name, struct stat& st) {
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return 1;
    return fail_errno();
  }
  if (S_ISLNK(st.st_mode)) return fail(ERR_LOOP);
  if (S_ISDIR(st.st_mode)) return fail(ERR_ACCES);
  if (!S_ISREG(st.st_mode)) return fail(ERR_NOTREG);
  // The new file takes the old one's place under a name of its own first.
  if (keeps_every_name(dir)) return fail(map_errno(EPERM));
  int attr = attributes_of(dir, name, st);
  if (attr < 0) return fail_errno();
  if ((attr & ATTR_READONLY) != 0) return fail(ERR_ACCES);
  return 0;
}

int PosixPlatform::take_place_of(TempFile& temp) {
  const std::string name = temp.target;
  struct stat st;
  int there = may_replace(temp.dir, name, st);
  if (there < 0) return -1;
  if (there == 1) {
    sys_error = ERR_NONE;
    return 0;
  }
  // The runner must be allowed to write the old file, and to replace it: in a folder that
  // keeps other users' files (the sticky bit), only their owners and root may.
  if (faccessat(temp.dir, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS)) {
    return fail_errno();
  }
  struct stat folder;
  uid_t runner = geteuid();
  if (fstat(temp.dir, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && runner != 0 &&
      st.st_uid != runner && folder.st_uid != runner) {
    return fail(ERR_ACCES);
  }
  temp.replaces = true;
  take_metadata(temp, temp.dir, name.c_str(), st, true);
  return 0;
}

int PosixPlatform::copy_attributes(int dir, const std::string& name, TempFile& temp) {
  return at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st;
    if (fstatat(fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
    take_metadata(temp, fd, host.c_str(), st, false);
    return 0;
  });
}

int PosixPlatform::place_temp(TempFile& temp, FileId& placed) {
  if (temp.in_place) return place_in_place(temp, placed);
  const std::string name = temp.target;
  int fd = temp.handle;
  bool named = !temp.name.empty() || temp.replaces;
  const bool durable = temp.durable;
  const int dir = temp.dir;
  struct stat st;
  // A named file takes its bits once its mark is off (below).
  if ((!named && temp.mode_later && fchmod(fd, temp.mode) != 0) || fstat(fd, &st) != 0 ||
      (durable && fsync(fd) != 0)) {
    int saved = errno;
    discard_temp(temp);
    errno = saved;
    return fail_errno();
  }
  const char* target = name.c_str();
  int result = 0;
  if (temp.name.empty() && !temp.replaces) {
    // Named in one step, never over anything; data that the host could not store would
    // show at the latest when it is closed, and the name goes again.
    result = link_unnamed(fd, temp.dir, target);
    int saved = errno;
    if (::close(fd) != 0 && result == 0) {
      saved = errno;
      unlinkat(temp.dir, target, 0);
      result = -1;
    }
    errno = saved;
  } else {
    if (temp.name.empty()) {
      // Over an old file: a name of its own first, then the rename that replaces.
      char name_meanwhile[48];
      mark_temp(fd);
      flock(fd, LOCK_EX | LOCK_NB);
      temp.lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      do {
        next_temp_name(temp.dir, name_meanwhile);
        temp.slot = note_unfinished_temp(temp.dir, name_meanwhile);
        if (temp.slot < 0) {
          errno = EMFILE;
          result = -1;
          break;
        }
        result = link_unnamed(fd, temp.dir, name_meanwhile);
        if (result != 0) {
          int saved = errno;
          forget_unfinished_temp(temp.slot);
          temp.slot = -1;
          errno = saved;
        }
      } while (result != 0 && errno == EEXIST);
      if (result == 0) temp.name = name_meanwhile;
    }
    // A named file is closed before its rename, so that a failure to store it shows first;
    // its second descriptor keeps it known as this run's own, and in place it takes off
    // the mark and then gives the file its bits. Without that descriptor they come first.
    int keeper = temp.lock;
    if (keeper < 0) {
      fremovexattr(fd, kTempMark);
      if (temp.mode_later && fchmod(fd, temp.mode) != 0 && result == 0) result = -1;
    }
    if (::close(fd) != 0 && result == 0) result = -1;
    temp.handle = -1;
    if (result == 0) {
      const char* from = temp.name.c_str();
      result = temp.replaces ? renameat(temp.dir, from, temp.dir, target)
                             : rename_new(temp.dir, from, target);
    }
    if (result == 0 && keeper >= 0) {
      fremovexattr(keeper, kTempMark);
      if (temp.mode_later) fchmod(keeper, temp.mode);
    }
  }
  temp.handle = -1;
  if (result != 0) {
    int saved = errno;
    discard_temp(temp);
    errno = saved;
    return fail_errno();
  }
  forget_unfinished_temp(temp.slot);
  if (temp.lock >= 0) ::close(temp.lock);
  temp = TempFile();
  placed = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (durable) {
    // The new name is on the disk once its directory is.
    int folder = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = folder >= 0 && fsync(folder) == 0;
    int saved = errno;
    if (folder >= 0) ::close(folder);
    if (!synced) {
      errno = saved;
      fail_errno();
      return 1;
    }
  }
  sys_error = ERR_NONE;
  return 0;
}

void PosixPlatform::discard_temp(TempFile& temp) {
  if (temp.handle >= 0) ::close(temp.handle);
  if (!temp.name.empty()) unlinkat(temp.dir, temp.name.c_str(), 0);
  forget_unfinished_temp(temp.slot);
  if (temp.lock >= 0) ::close(temp.lock);
  temp = TempFile();
}

int PosixPlatform::copy_link(int dir, const std::string& name, int to_dir, const std::string& to,
                             bool replace, bool keep_stamp, FileId& placed) {
  struct stat link;
  if (fstatat(dir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
  if (!S_ISLNK(link.st_mode)) return fail(ERR_INVAL);
  std::string target(static_cast<std::size_t>(link.st_size) + 1, '\0');
  for (;;) {
    ssize_t n = readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return fail_errno();
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  const char* final_name = to.c_str();
  if (replace) {
    struct stat st;
    if (may_replace(to_dir, to, st) < 0) return -1;
  }
  char made[48];
  const char* made_as = final_name;
  int slot = -1;
  if (replace) {
    // Beside the old file under a name of its own, then over it in one step.
    int result;
    do {
      next_temp_name(to_dir, made);
      slot = note_unfinished_temp(to_dir, made);
      if (slot < 0) return fail(ERR_MFILE);
      result = symlinkat(target.c_str(), to_dir, made);
      if (result != 0) {
        int saved = errno;
        forget_unfinished_temp(slot);
        errno = saved;
      }
    } while (result != 0 && errno == EEXIST);
    if (result != 0) return fail_errno();
    made_as = made;
  } else if (symlinkat(target.c_str(), to_dir, final_name) != 0) {
    return fail_errno();
  }
  if (keep_stamp) {
    timespec times[2] = {{0, UTIME_OMIT}, link.st_mtim};
    utimensat(to_dir, made_as, times, AT_SYMLINK_NOFOLLOW);
  }
  struct stat st;
  int result = fstatat(to_dir, made_as, &st, AT_SYMLINK_NOFOLLOW);
  if (result == 0 && replace) result = renameat(to_dir, made_as, to_dir, final_name);
  int saved = errno;
  if (result != 0) unlinkat(to_dir, made_as, 0);
  forget_unfinished_temp(slot);
  if (result != 0) {
    errno = saved;
    return fail_errno();
  }
  note_names(to_dir, to, std::string());
  placed = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  sys_error = ERR_NONE;
  return 0;
}

const char kTempMark[] = "user.pathwren.unfinished";

bool is_own_temp(int dir_fd, const char* name, StoredPath& buffers) {
  if (!is_temp_name(name)) return false;
  int saved = errno;
  bool marked = entry_xattr(dir_fd, name, kTempMark, nullptr, 0, buffers) >= 0;
  errno = saved;
  return marked;
}

void remove_if_left(int dir_fd, const char* name) {
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat open_st;
  // Marked, and free to lock: the run that made it holds its lock no longer.
  if (fstat(fd, &open_st) == 0 && open_st.st_ino == st.st_ino && open_st.st_dev == st.st_dev &&
      fgetxattr(fd, kTempMark, nullptr, 0) >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlinkat(dir_fd, name, 0);
  }
  ::close(fd);
}

std::uint64_t PosixPlatform::free_space(int dir) {
  struct statvfs st;
  if (fstatvfs(dir, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

int PosixPlatform::copy_stamp(int from, int to) {
  struct stat st;
  if (fstat(from, &st) != 0) return fail_errno();
  timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (futimens(to, times) != 0) return fail_errno();
  sys_error = ERR_NONE;
  return 0;
}

long PosixPlatform::copy_data(int from, int to, std::size_t size) {
  struct stat st;
  if (fstat(from, &st) == 0 && has_holes(st)) return copy_sparse(from, to, size, st);
  for (;;) {
    ssize_t n = copy_file_range(from, nullptr, to, nullptr, size, 0);
    if (n >= 0) {
      sys_error = ERR_NONE;
      return static_cast<long>(n);
    }
    if (errno == EINTR) continue;
    // Files that the kernel cannot copy between: the program's own loop copies them.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF || errno == EPERM) {
      return fail(ERR_NOTSUP);
    }
    return fail_errno();
  }
}

}  // namespace posix
