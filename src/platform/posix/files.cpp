// Files and directories: removal, making, renaming, opening, temporary files, stamps.
#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "dos/case_fold.h"
#include "dos/search_pattern.h"
#include "platform/host_time.h"
#include "platform/posix/host.h"

namespace posix {

int PosixPlatform::mkdir(const std::string& path) {
  int fd;
  std::string name;
  if (open_parent(path, fd, name) != 0) return -1;
  int made = mkdirat(fd, name.c_str(), 0777);
  int saved = errno;
  ::close(fd);
  if (made != 0) {
    errno = saved;
    return fail_errno();
  }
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
    if ((attributes_of(fd, host, st) & ATTR_READONLY) != 0) return fail(ERR_ACCES);
    if (unlinkat(fd, host.c_str(), 0) != 0) return fail_errno();
    forget_unfinished_temp(host);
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

int PosixPlatform::on_drive_of(int dir, const std::string& name, const std::string& to) {
  DosPath a, b;
  if (dos_path_parse(to, current_drive_, cwds_, b) != 0) return -1;
  int from_drive = -1;
  if (dir == BY_PATH) {
    if (dos_path_parse(name, current_drive_, cwds_, a) != 0) return -1;
    from_drive = a.drive;
  } else {
    from_drive = dir_drive(dir);
  }
  // Drives are apart even where their roots share a host file system.
  if (from_drive >= 0 && from_drive != b.drive) return fail(ERR_XDEV);
  return 0;
}

int PosixPlatform::rename(int dir, const std::string& name, const std::string& to) {
  if (on_drive_of(dir, name, to) != 0) return -1;
  int to_fd;
  std::string to_name;
  if (open_parent(to, to_fd, to_name) != 0) return -1;
  int result = at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st;
    if (fstatat(fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
    if (S_ISDIR(st.st_mode)) return fail(ERR_ISDIR);
    // Never replaces: a DOS rename fails when the new name exists in any case. Only the
    // entry itself may be in the way (a change of case), never another name of its file
    // (a hard link), which the host's rename would leave as it is and call it done.
    struct stat there, from_dir, to_dir;
    if (fstatat(to_fd, to_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      bool itself = there.st_dev == st.st_dev && there.st_ino == st.st_ino &&
                    equal_folded(host, to_name) && fstat(fd, &from_dir) == 0 &&
                    fstat(to_fd, &to_dir) == 0 && from_dir.st_dev == to_dir.st_dev &&
                    from_dir.st_ino == to_dir.st_ino;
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
    sys_error = ERR_NONE;
    return 0;
  });
  int saved = sys_error;
  ::close(to_fd);
  sys_error = saved;
  return result;
}

int PosixPlatform::rename_over(int dir, const std::string& name, const std::string& to) {
  if (on_drive_of(dir, name, to) != 0) return -1;
  int to_fd;
  std::string to_name;
  if (open_parent(to, to_fd, to_name) != 0) return -1;
  int result = at_entry(dir, name, [&](int fd, const std::string& host) {
    struct stat st, there;
    if (fstatat(fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
    if (S_ISDIR(st.st_mode)) return fail(ERR_ISDIR);
    if (fstatat(to_fd, to_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(there.st_mode)) return fail(ERR_ACCES);
      if ((attributes_of(to_fd, to_name, there) & ATTR_READONLY) != 0) return fail(ERR_ACCES);
    }
    if (renameat(fd, host.c_str(), to_fd, to_name.c_str()) != 0) return fail_errno();
    dir_cache_.clear();
    sys_error = ERR_NONE;
    return 0;
  });
  int saved = sys_error;
  ::close(to_fd);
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

int PosixPlatform::open(int dir, const std::string& name, OpenMode mode) {
  return at_entry(dir, name, [&](int at, const std::string& host) {
    int fd;
    if (mode == OpenMode::read) {
      // Non-blocking, so that a fifo without a writer cannot hang the run.
      fd = openat(at, host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return fail_errno();
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? ERR_ISDIR : ERR_NOTREG);
      }
      // A plain file reads alike with and without O_NONBLOCK.
      sys_error = ERR_NONE;
      return fd;
    } else {
      struct stat st;
      if (fstatat(at, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(ERR_ACCES);
        if ((attributes_of(at, host, st) & ATTR_READONLY) != 0) return fail(ERR_ACCES);
      }
      // A link in the destination's place is never written through.
      fd = openat(at, host.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) return fail_errno();
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    sys_error = ERR_NONE;
    return fd;
  });
}

int PosixPlatform::create_temp(const std::string& beside, std::string& temp_path) {
  int dir_fd;
  std::string name;
  EntryLookup only_the_folder;
  only_the_folder.name = false;
  if (open_parent(beside, dir_fd, name, &only_the_folder) != 0) return -1;
  std::size_t cut = beside.find_last_of("\\/");
  std::string dos_dir = cut != std::string::npos                 ? beside.substr(0, cut + 1)
                        : beside.size() >= 2 && beside[1] == ':' ? beside.substr(0, 2)
                                                                 : std::string();
  int fd = -1;
  std::string temp_name;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    temp_name = "~pw" + std::to_string(getpid()) + "-" + std::to_string(++temp_counter_) + ".tmp";
    fd = openat(dir_fd, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    fail_errno();
    ::close(dir_fd);
    return -1;
  }
  note_names(dir_fd, temp_name, std::string());
  // The signal handler removes it through the host's own path to it; a file that the
  // handler could not remove is not kept.
  std::string link = fd_path(dir_fd);
  link.pop_back();
  char dir_host[PATH_MAX];
  ssize_t n = readlink(link.c_str(), dir_host, sizeof dir_host);
  bool whole = n > 0 && static_cast<std::size_t>(n) < sizeof dir_host;
  int kept = whole ? note_unfinished_temp(std::string(dir_host, static_cast<std::size_t>(n)) + "/" +
                                          temp_name)
                   : ERR_NAMETOOLONG;
  if (kept != ERR_NONE) {
    unlinkat(dir_fd, temp_name.c_str(), 0);
    note_names(dir_fd, std::string(), temp_name);
    ::close(fd);
    ::close(dir_fd);
    return fail(kept);
  }
  keep_temp_dir(dir_fd, dos_dir);
  temp_path = dos_dir + temp_name;
  sys_error = ERR_NONE;
  return fd;
}

void PosixPlatform::keep_temp_dir(int fd, const std::string& dos_dir) {
  if (temp_dir_fd_ >= 0) ::close(temp_dir_fd_);
  temp_dir_fd_ = fd;
  temp_dos_dir_ = fold_text(dos_dir);
}

int PosixPlatform::in_temp_dir(const std::string& path, std::string& name, EntryLookup* entry) {
  if (temp_dir_fd_ < 0) return -1;
  std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos ||
      !equal_folded(std::string_view(path).substr(0, cut + 1), temp_dos_dir_)) {
    return -1;
  }
  std::string part = path.substr(cut + 1);
  if (part.empty() || part == "." || part == ".." || has_wildcards(part)) return -1;
  struct stat found;
  name = find_host_name(temp_dir_fd_, part, &found);
  bool exists = !name.empty();
  if (!exists) name = part;
  if (entry != nullptr) {
    entry->exists = exists;
    if (exists) entry->st = found;
  }
  return temp_dir_fd_;
}

int PosixPlatform::commit_temp(const std::string& temp_path, const std::string& path) {
  int from_fd, to_fd;
  std::string from_name, to_name;
  // A temporary file beside its destination is reached through the directory it was made
  // in, by the name it was made with.
  std::size_t cut = temp_path.find_last_of("\\/");
  std::size_t path_cut = path.find_last_of("\\/");
  bool beside = cut != std::string::npos && cut == path_cut &&
                equal_folded(std::string_view(temp_path).substr(0, cut),
                             std::string_view(path).substr(0, path_cut));
  bool kept = beside && (to_fd = in_temp_dir(path, to_name, nullptr)) >= 0;
  if (!kept && open_parent(path, to_fd, to_name) != 0) return -1;
  if (beside) {
    from_fd = to_fd;
    from_name = temp_path.substr(cut + 1);
  } else if (open_parent(temp_path, from_fd, from_name) != 0) {
    int saved = sys_error;
    ::close(to_fd);
    return fail(saved);
  }
  int moved = renameat(from_fd, from_name.c_str(), to_fd, to_name.c_str());
  int saved = errno;
  if (moved == 0 && beside) {
    note_names(to_fd, to_name, from_name);
  } else if (moved == 0) {
    note_names(from_fd, std::string(), from_name);
    note_names(to_fd, to_name, std::string());
  }
  if (!beside) ::close(from_fd);
  if (!kept) ::close(to_fd);
  if (moved != 0) {
    errno = saved;
    return fail_errno();
  }
  if (kept) {
    ::close(temp_dir_fd_);
    temp_dir_fd_ = -1;
  }
  forget_unfinished_temp(from_name);
  // A file took the place of a file: no directory that the cache resolves has changed.
  sys_error = ERR_NONE;
  return 0;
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

int PosixPlatform::get_stamp(int handle, DosTime& time, DosDate& date) {
  struct stat st;
  if (fstat(handle, &st) != 0) return fail_errno();
  pack_host_time(st.st_mtime, time, date);
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::set_stamp(int handle, DosTime time, DosDate date) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = unpack_host_time(time, date);
  times[1].tv_nsec = 0;
  if (futimens(handle, times) != 0) return fail_errno();
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace posix
