// Copying a file with holes so that its copy has the same holes: only the runs of data
// are copied, and the destination's position steps over each hole, which the file system
// then leaves unallocated.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/host.h"

namespace posix {

bool has_holes(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_blocks * 512 < st.st_size;
}

long copy_sparse(int from, int to, std::size_t size, const struct stat& st) {
  off_t at = lseek(from, 0, SEEK_CUR);
  if (at < 0) return fail_errno();
  if (at >= st.st_size) {
    sys_error = ERR_NONE;
    return 0;
  }
  // Where the next data begins: past the end when the rest is a hole.
  off_t data = lseek(from, at, SEEK_DATA);
  if (data < 0) {
    if (errno != ENXIO) return fail_errno();
    data = st.st_size;
  }
  if (data > at) {
    off_t step = data - at;
    if (static_cast<std::uint64_t>(step) > size) step = static_cast<off_t>(size);
    off_t out = lseek(to, step, SEEK_CUR);
    if (out < 0 || lseek(from, at + step, SEEK_SET) < 0) return fail_errno();
    // A hole at the end makes the file no longer by itself.
    if (at + step >= st.st_size && ftruncate(to, out) != 0) return fail_errno();
    sys_error = ERR_NONE;
    return static_cast<long>(step);
  }
  // A run of data, up to the next hole.
  off_t hole = lseek(from, at, SEEK_HOLE);
  if (hole < 0 || lseek(from, at, SEEK_SET) < 0) return fail_errno();
  std::size_t count =
      static_cast<std::size_t>(hole - at) < size ? static_cast<std::size_t>(hole - at) : size;
  for (;;) {
    ssize_t n = copy_file_range(from, nullptr, to, nullptr, count, 0);
    // Between file systems that the kernel cannot copy between, the data goes through
    // the kernel's page cache all the same.
    if (n < 0 && errno != EINTR) n = sendfile(to, from, nullptr, count);
    if (n >= 0) {
      sys_error = ERR_NONE;
      return static_cast<long>(n);
    }
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return fail(ERR_NOTSUP);
    return fail_errno();
  }
}

}  // namespace posix
