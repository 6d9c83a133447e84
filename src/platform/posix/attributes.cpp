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

// Keeps a descriptor open on one entry itself (never a link's target) for as long as
// it lives, and gives the path that reaches that very entry.
struct EntryPin {
  int fd = -1;
  std::string path;
  ~EntryPin() {
    if (fd >= 0) ::close(fd);
  }
};

// The system calls that read and list the extended attributes of an entry in a directory
// given by its descriptor (Linux 6.13 and later); the C library may not know them yet.
#if defined(SYS_getxattrat) && defined(SYS_listxattrat)
constexpr long kGetxattrat = SYS_getxattrat;
constexpr long kListxattrat = SYS_listxattrat;
#elif defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
constexpr long kGetxattrat = 464;
constexpr long kListxattrat = 465;
#else
constexpr long kGetxattrat = -1;
constexpr long kListxattrat = -1;
#endif

struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

// Cleared by the first reader that finds the kernel without them.
std::atomic<bool> have_xattrat{kGetxattrat >= 0};

// The value stored on the entry that path reaches, empty when none is (or it cannot
// be read: the record is then written anew).
std::string stored_value(const char* path) {
  std::string value(256, '\0');
  for (int tries = 0; tries < 4; ++tries) {
    ssize_t n = getxattr(path, kAttrName, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return value;
    }
    if (errno != ERANGE) break;
    ssize_t needed = getxattr(path, kAttrName, nullptr, 0);
    if (needed < 0) break;
    value.resize(static_cast<std::size_t>(needed) + 1);
  }
  return {};
}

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
    if (n >= 0 || errno != ENOSYS) return n;
    have_xattrat.store(false, std::memory_order_relaxed);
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

int PosixPlatform::attributes_of(int fd, const char* name, const struct stat& st,
                                 StoredPath& buffers) {
  bool dot_name = name[0] == '.';
  int stored = -1;
  if (!S_ISLNK(st.st_mode)) {
    char value[256];
    ssize_t n = read_stored(fd, name, value, sizeof value, buffers);
    if (n > 0) stored = parse_dosattrib(value, static_cast<std::size_t>(n));
  }
  int attr = 0;
  bool is_dir = S_ISDIR(st.st_mode);
  if (is_dir) attr |= ATTR_DIRECTORY;
  if ((st.st_mode & 0222) == 0 && !S_ISLNK(st.st_mode)) attr |= ATTR_READONLY;
  if (dot_name) attr |= ATTR_HIDDEN;
  if (stored >= 0) {
    attr |= stored & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
  } else if (!is_dir) {
    attr |= ATTR_ARCHIVE;
  }
  return attr;
}

int PosixPlatform::set_attr_in(int fd, const std::string& name, std::uint8_t attr) {
  EntryPin pin;
  pin.fd = openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (pin.fd < 0) return fail_errno();
  struct stat st;
  if (fstat(pin.fd, &st) != 0) return fail_errno();
  if (S_ISLNK(st.st_mode)) return fail(ERR_NOTSUP);
  pin.path = fd_path(pin.fd);
  pin.path.pop_back();
  const char* path = pin.path.c_str();
  bool is_dir = S_ISDIR(st.st_mode);
  int wanted = attr & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
  std::string value = edit_dosattrib(stored_value(path), wanted);
  mode_t mode = st.st_mode & 07777;
  mode_t final_mode = mode;
  if (!is_dir && (wanted & ATTR_READONLY) != 0 && !read_only_stored_alone()) {
    final_mode = mode & ~mode_t{0222};
  }
  if (!is_dir && (wanted & ATTR_READONLY) == 0 && (mode & 0222) == 0) final_mode = mode | 0200;
  // A file without write permission takes no stored attribute from its owner: the
  // owner's write bit is given back for the time of the write.
  bool opened_up = !is_dir && (mode & 0222) == 0;
  if (opened_up && chmod(path, mode | 0200) != 0) return fail_errno();
  int stored = setxattr(path, kAttrName, value.data(), value.size(), 0);
  int saved = errno;
  if (stored != 0) {
    // Without extended attributes only what the name and the kind already say holds.
    int plain = (name[0] == '.' ? ATTR_HIDDEN : 0) | (is_dir ? 0 : ATTR_ARCHIVE);
    if ((wanted & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE)) == plain &&
        (saved == ENOTSUP || saved == EPERM)) {
      stored = 0;
    }
  }
  if (stored != 0) final_mode = mode;
  if ((opened_up || final_mode != mode) && chmod(path, final_mode) != 0 && stored == 0) {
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
    return set_attr_in(fd, host, static_cast<std::uint8_t>(attr & ~ATTR_READONLY));
  });
}

}  // namespace posix
