// Writing an existing file over in place, for a folder that takes no new file beside it
// (one the runner may not write, or a sticky folder of another owner) while the file
// itself may be written, as cp does there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/host.h"

namespace posix {

int PosixPlatform::open_in_place(int dir, const std::string& name, TempFile& temp) {
  temp = TempFile();
  struct stat st;
  int there = may_replace(dir, name, st);
  if (there < 0) return -1;
  if (there == 1) return fail(ERR_NOENT);
  // Never through a link, and never blocking on what is no plain file after all.
  int fd = openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail_errno();
  struct stat now;
  if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != st.st_ino ||
      now.st_dev != st.st_dev) {
    ::close(fd);
    return fail(ERR_NOTREG);
  }
  // Emptied only once it is known to be the file that was checked.
  if (ftruncate(fd, 0) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return fail_errno();
  }
  temp.handle = fd;
  temp.dir = dir;
  temp.target = name;
  temp.in_place = true;
  sys_error = ERR_NONE;
  return fd;
}

int PosixPlatform::place_in_place(TempFile& temp, FileId& placed) {
  int fd = temp.handle;
  const bool durable = temp.durable;
  // The bits that a move carries, where the runner may give them.
  if (temp.mode_later) fchmod(fd, temp.mode);
  temp = TempFile();
  struct stat st;
  bool known = fstat(fd, &st) == 0 && (!durable || fsync(fd) == 0);
  int saved = errno;
  // Data that the host could not store shows at the latest when the file is closed.
  if (::close(fd) != 0 || !known) {
    if (!known) errno = saved;
    return fail_errno();
  }
  placed = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace posix
