// What copying needs beyond plain files: a new file readied to take an old one's place,
// attributes carried from one file to another, and the kernel's own copy.
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/posix/host.h"

namespace posix {

namespace {

const char kAttrName[] = "user.DOSATTRIB";

// Gives the open file `to` the stored attribute `value` (none when `size` is 0), then
// the owner and the permission bits of `st`: in that order, since a file without write
// permission takes no stored attribute from an owner who is not root, and a change of
// owner clears the set-user-ID bit. A change of owner that the host refuses (a user who
// is not root) keeps the runner as the owner.
int give_attributes(int to, const char* value, std::size_t size, const struct stat& st) {
  if (size > 0 && fsetxattr(to, kAttrName, value, size, 0) != 0 && errno != ENOTSUP) {
    return fail_errno();
  }
  struct stat now;
  if (fstat(to, &now) == 0 && (now.st_uid != st.st_uid || now.st_gid != st.st_gid)) {
    // The group alone may still be one of the runner's; else the runner's stay.
    if (fchown(to, st.st_uid, st.st_gid) != 0 &&
        fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0) {
      sys_error = ERR_NONE;
    }
  }
  if (fchmod(to, st.st_mode & 07777) != 0) return fail_errno();
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace

int PosixPlatform::take_place_of(int handle, const std::string& path) {
  int fd;
  std::string name;
  EntryLookup entry;
  // Beside the temporary file, its directory is at hand.
  fd = in_temp_dir(path, name, &entry);
  bool kept = fd >= 0;
  if (!kept && open_parent(path, fd, name, &entry) != 0) return -1;
  int result = [&] {
    if (!entry.exists) {
      sys_error = ERR_NONE;
      return 0;
    }
    const struct stat& st = entry.st;
    if (S_ISLNK(st.st_mode)) return fail(ERR_LOOP);
    if (S_ISDIR(st.st_mode)) return fail(ERR_ACCES);
    if (!S_ISREG(st.st_mode)) return fail(ERR_NOTREG);
    if ((attributes_of(fd, name, st) & ATTR_READONLY) != 0) return fail(ERR_ACCES);
    char value[256];
    StoredPath buffers;
    ssize_t n = read_stored(fd, name.c_str(), value, sizeof value, buffers);
    return give_attributes(handle, value, n > 0 ? static_cast<std::size_t>(n) : 0, st);
  }();
  if (!kept) ::close(fd);
  return result;
}

int PosixPlatform::copy_attributes(int dir, const std::string& name, int handle) {
  return at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st;
    if (fstatat(fd, host.c_str(), &st, 0) != 0) return fail_errno();
    char value[256];
    StoredPath buffers;
    ssize_t n = read_stored(fd, host.c_str(), value, sizeof value, buffers);
    if (n <= 0) fremovexattr(handle, kAttrName);
    return give_attributes(handle, value, n > 0 ? static_cast<std::size_t>(n) : 0, st);
  });
}

long PosixPlatform::copy_data(int from, int to, std::size_t size) {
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
