// DOS attributes of host entries: permission bits, dot names and user.DOSATTRIB.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "dos/dosattrib.h"
#include "platform/posix/host.h"

namespace posix {

namespace {

const char kAttrName[] = "user.DOSATTRIB";

// The system calls that read, list and write the extended attributes of an entry in a
// directory given by its descriptor (Linux 6.13 and later), and that change the
// permission bits of an entry that a descriptor holds without opening it (Linux 6.6); the
// C library may not know them yet.
#if defined(SYS_getxattrat) && defined(SYS_listxattrat) && defined(SYS_setxattrat)
constexpr long kSetxattrat = SYS_setxattrat;
constexpr long kGetxattrat = SYS_getxattrat;
constexpr long kListxattrat = SYS_listxattrat;
#elif defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
constexpr long kSetxattrat = 463;
constexpr long kGetxattrat = 464;
constexpr long kListxattrat = 465;
#else
constexpr long kSetxattrat = -1;
constexpr long kGetxattrat = -1;
constexpr long kListxattrat = -1;
#endif
#if defined(SYS_fchmodat2)
constexpr long kFchmodat2 = SYS_fchmodat2;
#elif defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
constexpr long kFchmodat2 = 452;
#else
constexpr long kFchmodat2 = -1;
#endif

struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

// Cleared by the first caller that finds the kernel without them.
std::atomic<bool> have_xattrat{kGetxattrat >= 0};
std::atomic<bool> have_fchmodat2{kFchmodat2 >= 0};

// True for a failed read of an extended attribute that says that none is stored: the
// entry has none of that name, or its file system keeps none.
bool none_stored(int error) { return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP; }

// Reads a stored value that did not fit its first buffer (that read failed with ERANGE)
// at its own length into `value`, again while it grows meanwhile: what the last read
// gave, with errno on -1.
template <typename Get>
ssize_t read_at_length(Get get, std::string& value) {
  ssize_t n = -1;
  for (int tries = 0; tries < 4; ++tries) {
    ssize_t needed = get(nullptr, 0);
    if (needed < 0) return -1;
    value.resize(static_cast<std::size_t>(needed) + 1);
    n = get(value.data(), value.size());
    if (n >= 0 || errno != ERANGE) return n;
  }
  return n;
}

// True when the kernel has no such call: the next way is tried.
bool lacks(long result, std::atomic<bool>& have) {
  if (result >= 0 || errno != ENOSYS) return false;
  have.store(false, std::memory_order_relaxed);
  return true;
}

// True when the kernel takes no descriptor that only holds an entry (O_PATH) for the
// entry itself, as getxattrat and setxattrat do not: the next way is tried.
bool refuses_pin(long result) { return result < 0 && errno == EBADF; }

// One entry itself (never a link's target), held for as long as this lives, and the ways
// to change it that need no /proc: through a descriptor of it opened for reading where
// the runner may and it is a file or a directory (opening a device may do something);
// otherwise through the held descriptor by the calls that take one (fchmodat2,
// setxattrat); /proc only where the kernel has neither.
class EntryAccess {
 public:
  EntryAccess(int dir, const char* name) {
    pin_ = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pin_ < 0 || fstat(pin_, &st_) != 0) return;
    if (S_ISREG(st_.st_mode) || S_ISDIR(st_.st_mode)) {
      int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat open_st;
      if (fd >= 0 && fstat(fd, &open_st) == 0 && open_st.st_ino == st_.st_ino &&
          open_st.st_dev == st_.st_dev) {
        open_ = fd;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  ~EntryAccess() {
    if (open_ >= 0) ::close(open_);
    if (pin_ >= 0) ::close(pin_);
  }
  EntryAccess(const EntryAccess&) = delete;
  EntryAccess& operator=(const EntryAccess&) = delete;

  // 0 when the entry is held, with its lstat in `st`; -1 with errno.
  int held(struct stat& st) const {
    if (pin_ < 0) return -1;
    st = st_;
    return 0;
  }
  int chmod(mode_t mode) {
    if (open_ >= 0) return fchmod(open_, mode);
    if (have_fchmodat2.load(std::memory_order_relaxed)) {
      long r = syscall(kFchmodat2, pin_, "", mode, AT_EMPTY_PATH);
      if (!lacks(r, have_fchmodat2)) return static_cast<int>(r);
    }
    return ::chmod(proc_path(), mode);
  }
  // The stored value into `value`, empty when none is stored: 0, or -1 with errno when it
  // cannot be read.
  int stored(std::string& value) {
    value.assign(256, '\0');
    ssize_t n = get(value.data(), value.size());
    if (n < 0 && errno == ERANGE) {
      n = read_at_length([this](char* to, std::size_t size) { return get(to, size); }, value);
    }
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return 0;
    }
    value.clear();
    return none_stored(errno) ? 0 : -1;
  }
  int store(const std::string& value) {
    if (open_ >= 0) return fsetxattr(open_, kAttrName, value.data(), value.size(), 0);
    if (have_xattrat.load(std::memory_order_relaxed)) {
      XattrArgs args{reinterpret_cast<std::uintptr_t>(value.data()),
                     static_cast<std::uint32_t>(value.size()), 0};
      long r = syscall(kSetxattrat, pin_, "", AT_EMPTY_PATH, kAttrName, &args, sizeof args);
      if (!lacks(r, have_xattrat) && !refuses_pin(r)) return static_cast<int>(r);
    }
    return setxattr(proc_path(), kAttrName, value.data(), value.size(), 0);
  }
  int remove_stored() {
    if (open_ >= 0) return fremovexattr(open_, kAttrName);
    return removexattr(proc_path(), kAttrName);
  }

 private:
  ssize_t get(char* value, std::size_t size) {
    if (open_ >= 0) return fgetxattr(open_, kAttrName, value, size);
    if (have_xattrat.load(std::memory_order_relaxed)) {
      XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
      long r = syscall(kGetxattrat, pin_, "", AT_EMPTY_PATH, kAttrName, &args, sizeof args);
      if (!lacks(r, have_xattrat) && !refuses_pin(r)) return r;
    }
    return getxattr(proc_path(), kAttrName, value, size);
  }
  const char* proc_path() {
    if (path_.empty()) {
      path_ = fd_path(pin_);
      path_.pop_back();
    }
    return path_.c_str();
  }

  int pin_ = -1;
  int open_ = -1;
  struct stat st_ {};
  std::string path_;
};

// PATHWREN_READONLY=stored: read-only is kept in the stored attribute alone, as a Samba
// share keeps it, and setting it leaves the write permissions as they are (so that a
// client of the share can clear it again).
bool read_only_stored_alone() {
  const char* mode = std::getenv("PATHWREN_READONLY");
  return mode != nullptr && std::strcmp(mode, "stored") == 0;
}

}  // namespace

ssize_t entry_xattr(int fd, const char* name, const char* attr, char* value, std::size_t size,
                    StoredPath& buffers) {
  if (have_xattrat.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
    long n = attr != nullptr
                 ? syscall(kGetxattrat, fd, name, AT_SYMLINK_NOFOLLOW, attr, &args, sizeof args)
                 : syscall(kListxattrat, fd, name, AT_SYMLINK_NOFOLLOW, value, size);
    if (!lacks(n, have_xattrat)) return n;
  }
  // The descriptor's own path, kept while it stays the same descriptor.
  if (buffers.fd != fd) {
    buffers.dir = fd_path(fd);
    buffers.fd = fd;
  }
  buffers.path.assign(buffers.dir);
  buffers.path += name;
  return attr != nullptr ? lgetxattr(buffers.path.c_str(), attr, value, size)
                         : llistxattr(buffers.path.c_str(), value, size);
}

ssize_t PosixPlatform::read_stored(int fd, const char* name, char* value, std::size_t size,
                                   StoredPath& buffers) {
  return entry_xattr(fd, name, kAttrName, value, size, buffers);
}

namespace {

// What the kind, the permission bits and the name alone give.
int known_attributes(const char* name, const struct stat& st) {
  int attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= ATTR_DIRECTORY;
  if ((st.st_mode & 0222) == 0 && !S_ISLNK(st.st_mode)) attr |= ATTR_READONLY;
  if (name[0] == '.') attr |= ATTR_HIDDEN;
  return attr;
}

}  // namespace

int PosixPlatform::attributes_of(int fd, const char* name, const struct stat& st,
                                 StoredPath& buffers) {
  int attr = known_attributes(name, st);
  int stored = -1;
  if (!S_ISLNK(st.st_mode)) {
    // Most values fit the buffer; a longer one is read whole at its own length.
    char value[256];
    ssize_t n = read_stored(fd, name, value, sizeof value, buffers);
    std::string longer;
    if (n < 0 && errno == ERANGE) {
      n = read_at_length(
          [&](char* to, std::size_t size) { return read_stored(fd, name, to, size, buffers); },
          longer);
    }
    if (n < 0 && !none_stored(errno)) return -1;
    if (n > 0) {
      const char* at = longer.empty() ? value : longer.data();
      stored = parse_dosattrib(at, static_cast<std::size_t>(n));
    }
  }
  if (stored >= 0) {
    attr |= stored & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
  } else if (!S_ISDIR(st.st_mode)) {
    attr |= ATTR_ARCHIVE;
  }
  return attr;
}

int PosixPlatform::listed_attributes(int fd, const char* name, const struct stat& st,
                                     StoredPath& buffers) {
  int attr = attributes_of(fd, name, st, buffers);
  return attr >= 0 ? attr : known_attributes(name, st);
}

int PosixPlatform::set_attr_in(int fd, const std::string& name, std::uint8_t attr) {
  EntryAccess entry(fd, name.c_str());
  struct stat st;
  if (entry.held(st) != 0) return fail_errno();
  if (S_ISLNK(st.st_mode)) return fail(ERR_NOTSUP);
  bool is_dir = S_ISDIR(st.st_mode);
  int wanted = attr & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
  // What is stored is kept but for the bits that change, and what cannot be read is
  // never taken for nothing stored: the entry is left as it is.
  std::string old_value;
  if (entry.stored(old_value) != 0) return fail_errno();
  std::string value = edit_dosattrib(old_value, wanted);
  mode_t mode = st.st_mode & 07777;
  mode_t final_mode = mode;
  if (!is_dir && (wanted & ATTR_READONLY) != 0 && !read_only_stored_alone()) {
    final_mode = mode & ~mode_t{0222};
  }
  if (!is_dir && (wanted & ATTR_READONLY) == 0 && (mode & 0222) == 0) final_mode = mode | 0200;
  // A file without write permission takes no stored attribute from its owner: the
  // owner's write bit is given back for the time of the write.
  bool opened_up = !is_dir && (mode & 0222) == 0;
  if (opened_up && entry.chmod(mode | 0200) != 0) return fail_errno();
  // Changing the permission bits needs ownership, storing the attribute only write
  // permission: the bits are set to what they are first, so that a runner who may not
  // change them changes nothing at all.
  if (!opened_up && final_mode != mode && entry.chmod(mode) != 0) return fail_errno();
  int stored = entry.store(value);
  int saved = errno;
  bool wrote = stored == 0;
  if (stored != 0) {
    // Without extended attributes only what the name and the kind already say holds.
    int plain = (name[0] == '.' ? ATTR_HIDDEN : 0) | (is_dir ? 0 : ATTR_ARCHIVE);
    if ((wanted & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE)) == plain &&
        (saved == ENOTSUP || saved == EPERM)) {
      stored = 0;
    }
  }
  if (stored != 0) final_mode = mode;
  if ((opened_up || final_mode != mode) && entry.chmod(final_mode) != 0 && stored == 0) {
    // All or nothing: the stored attribute goes back to what it was.
    int reason = errno;
    if (wrote && !old_value.empty()) {
      entry.store(old_value);
    } else if (wrote) {
      entry.remove_stored();
    }
    errno = reason;
    return fail_errno();
  }
  if (stored != 0) {
    errno = saved;
    return fail_errno();
  }
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::set_attr(int dir, const std::string& name, std::uint8_t attr) {
  return at_entry(dir, name,
                  [&](int fd, const std::string& host) { return set_attr_in(fd, host, attr); });
}

int PosixPlatform::make_writable(int dir, const std::string& name) {
  return at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st;
    if (fstatat(fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
    int attr = attributes_of(fd, host, st);
    if (attr < 0) return fail_errno();
    return set_attr_in(fd, host, static_cast<std::uint8_t>(attr & ~ATTR_READONLY));
  });
}

}  // namespace posix
