// Files and directories: removal, making, renaming, opening, temporary files, stamps.
#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "dos/case_fold.h"
#include "dos/search_pattern.h"
#include "platform/host_time.h"
#include "platform/posix/host.h"

namespace posix {

namespace {

// The permission bits for a directory made like the one `up` levels above the directory
// of the handle `like`, each level reached by "..", which is never a link; only the
// owner's own where that folder cannot be looked at.
mode_t mode_like(int like, int up) {
  int at = like, owned = -1;
  for (int k = 0; k < up && at >= 0; ++k) {
    at = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (owned >= 0) ::close(owned);
    owned = at;
  }
  struct stat st;
  mode_t mode = at >= 0 && fstat(at, &st) == 0 ? st.st_mode & 0777 : 0;
  if (owned >= 0) ::close(owned);
  return mode | S_IRWXU;
}

}  // namespace

int PosixPlatform::mkdir(int dir, const std::string& name, int like, int up) {
  mode_t mode = like >= 0 ? mode_like(like, up) : 0777;
  int result = at_entry(dir, name, [&](int fd, const std::string& host) {
    if (mkdirat(fd, host.c_str(), mode) != 0) return fail_errno();
    note_names(fd, host, std::string());
    return 0;
  });
  if (result != 0) return -1;
  dir_cache_.clear();
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::rmdir(int dir, const std::string& name) {
  if (dir == BY_PATH) {
    std::string host;
    DosPath dp;
    if (resolve(name, host, &dp) != 0) return -1;
    if (dp.parts.empty()) return fail(ERR_ACCES);
  }
  return at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st;
    if (fstatat(fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
    if (!S_ISDIR(st.st_mode)) return fail(ERR_NOTDIR);
    if (is_drive_root(st)) return fail(ERR_ACCES);
    if (is_current_dir(st)) return fail(ERR_BUSY);
    if (unlinkat(fd, host.c_str(), AT_REMOVEDIR) != 0) return fail_errno();
    dir_cache_.clear();
    sys_error = ERR_NONE;
    return 0;
  });
}

int PosixPlatform::remove(int dir, const std::string& name) {
  return at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st;
    if (fstatat(fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
    if (S_ISDIR(st.st_mode)) return fail(ERR_ACCES);
    // Read-only files are kept as on DOS, also for root, whom the host would let through.
    int attr = attributes_of(fd, host, st);
    if (attr < 0) return fail_errno();
    if ((attr & ATTR_READONLY) != 0) return fail(ERR_ACCES);
    if (unlinkat(fd, host.c_str(), 0) != 0) return fail_errno();
    dir_cache_.clear();
    sys_error = ERR_NONE;
    return 0;
  });
}

bool PosixPlatform::exists(const std::string& path) {
  std::string host;
  DosPath dp;
  if (resolve(path, host, &dp) != 0) return false;
  if (dp.parts.empty()) return true;
  int fd;
  std::string name;
  EntryLookup entry;
  if (open_parent(path, fd, name, &entry) != 0) return false;
  ::close(fd);
  return entry.exists;
}

int PosixPlatform::on_drive_of(int dir, const std::string& name, int to_dir,
                               const std::string& to) {
  auto drive_of = [this](int handle, const std::string& path) {
    if (handle != BY_PATH) return dir_drive(handle);
    DosPath dp;
    return dos_path_parse(path, current_drive_, cwds_, dp) == 0 ? dp.drive : -2;
  };
  int from_drive = drive_of(dir, name);
  int to_drive = drive_of(to_dir, to);
  if (from_drive == -2 || to_drive == -2) return -1;
  // Drives are apart even where their roots share a host file system.
  if (from_drive >= 0 && to_drive >= 0 && from_drive != to_drive) return fail(ERR_XDEV);
  return 0;
}

int PosixPlatform::rename(int dir, const std::string& name, int to_dir, const std::string& to,
                          FileId& moved) {
  return rename_entry(dir, name, to_dir, to, false, moved);
}

int PosixPlatform::rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                               FileId& moved) {
  return rename_entry(dir, name, to_dir, to, true, moved);
}

int PosixPlatform::rename_entry(int dir, const std::string& name, int to_dir, const std::string& to,
                                bool replace, FileId& moved) {
  if (on_drive_of(dir, name, to_dir, to) != 0) return -1;
  // `to` in the handle's directory, or a DOS path whose directory is opened here.
  int to_fd = to_dir;
  std::string to_name = to;
  bool owned = to_dir == BY_PATH;
  if (owned && open_parent(to, to_fd, to_name) != 0) return -1;
  int result = at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st, there;
    if (fstatat(fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
    if (S_ISDIR(st.st_mode)) return fail(ERR_ISDIR);
    bool in_way = fstatat(to_fd, to_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (replace) {
      if (in_way) {
        if (S_ISLNK(there.st_mode)) return fail(ERR_LOOP);
        if (S_ISDIR(there.st_mode)) return fail(ERR_ACCES);
        int attr = attributes_of(to_fd, to_name, there);
        if (attr < 0) return fail_errno();
        if ((attr & ATTR_READONLY) != 0) return fail(ERR_ACCES);
      }
      if (renameat(fd, host.c_str(), to_fd, to_name.c_str()) != 0) return fail_errno();
    } else if (in_way) {
      // Never replaces: a DOS rename fails when the new name exists in any case. Only the
      // entry itself may be in the way (a change of case), never another name of its file
      // (a hard link), which the host's rename would leave as it is and call it done.
      struct stat from_here, to_here;
      bool itself = there.st_dev == st.st_dev && there.st_ino == st.st_ino &&
                    equal_folded(host, to_name) && fstat(fd, &from_here) == 0 &&
                    fstat(to_fd, &to_here) == 0 && from_here.st_dev == to_here.st_dev &&
                    from_here.st_ino == to_here.st_ino;
      if (!itself) return fail(ERR_EXIST);
      if (host != to_name && renameat(fd, host.c_str(), to_fd, to_name.c_str()) != 0) {
        return fail_errno();
      }
    } else if (renameat2(fd, host.c_str(), to_fd, to_name.c_str(), RENAME_NOREPLACE) != 0) {
      // A host without the call: the check above stands in for it.
      if (errno != EINVAL && errno != ENOSYS) return fail_errno();
      if (renameat(fd, host.c_str(), to_fd, to_name.c_str()) != 0) return fail_errno();
    }
    dir_cache_.clear();
    moved = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    sys_error = ERR_NONE;
    return 0;
  });
  int saved = sys_error;
  if (owned) ::close(to_fd);
  sys_error = saved;
  return result;
}

int PosixPlatform::file_id(int dir, const std::string& name, FileId& id) {
  return at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st;
    if (fstatat(fd, host.c_str(), &st, 0) != 0) return fail_errno();
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    sys_error = ERR_NONE;
    return 0;
  });
}

namespace {

FileVersion version_of(const struct stat& st) {
  FileVersion v;
  v.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  v.size = static_cast<std::uint64_t>(st.st_size);
  v.write_time = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  v.change_time = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return v;
}

}  // namespace

int PosixPlatform::open_file_version(int handle, FileVersion& version) {
  struct stat st;
  if (fstat(handle, &st) != 0) return fail_errno();
  version = version_of(st);
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::file_version(int dir, const std::string& name, FileVersion& version) {
  return at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st;
    if (fstatat(fd, host.c_str(), &st, dir != BY_PATH ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
      return fail_errno();
    }
    version = version_of(st);
    sys_error = ERR_NONE;
    return 0;
  });
}

int PosixPlatform::open(int dir, const std::string& name, std::uint64_t& size) {
  return at_entry(dir, name, [&](int at, const std::string& host) {
    // Non-blocking, so that a fifo without a writer cannot hang the run; an entry that
    // the walk found is never a link's target.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (dir != BY_PATH ? O_NOFOLLOW : 0);
    int fd = openat(at, host.c_str(), flags);
    struct stat st;
    if (fd < 0) {
      // A socket, or a device without its driver, cannot be opened at all: what the
      // caller meets is an entry that is no file.
      if ((errno == ENXIO || errno == ENODEV) &&
          fstatat(at, host.c_str(), &st, dir != BY_PATH ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
          !S_ISREG(st.st_mode)) {
        return fail(ERR_NOTREG);
      }
      return fail_errno();
    }
    int looked = fstat(fd, &st);
    if (looked != 0 || !S_ISREG(st.st_mode)) {
      int saved = errno;
      ::close(fd);
      if (looked != 0) {
        errno = saved;
        return fail_errno();
      }
      return fail(S_ISDIR(st.st_mode) ? ERR_ISDIR : ERR_NOTREG);
    }
    // A plain file reads alike with and without O_NONBLOCK.
    size = static_cast<std::uint64_t>(st.st_size);
    sys_error = ERR_NONE;
    return fd;
  });
}

long PosixPlatform::read(int handle, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(handle, buffer, size);
    if (n >= 0) {
      sys_error = ERR_NONE;
      return static_cast<long>(n);
    }
    if (errno != EINTR) return fail_errno();
  }
}

long PosixPlatform::write(int handle, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(handle, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full disk gives the count that fitted; any other failure fails the write, also
    // when some bytes went before it.
    if (n < 0 && errno != ENOSPC && errno != EDQUOT) return fail_errno();
    sys_error = ERR_NOSPC;
    return static_cast<long>(done);
  }
  sys_error = ERR_NONE;
  return static_cast<long>(done);
}

int PosixPlatform::close(int handle) {
  if (::close(handle) != 0) return fail_errno();
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace posix
