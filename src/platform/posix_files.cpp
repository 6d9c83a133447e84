// The directory search, files, directories and their attributes and stamps.
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/case_fold.h"
#include "platform/dos_stamp.h"
#include "platform/dosattrib.h"
#include "platform/host_time.h"
#include "platform/search_pattern.h"

namespace posix {

namespace {
// Carries out DOS file operations on the host's file system. Operations given a path first turn it
// into a host path with resolve; those given a handle use it directly as a host descriptor.
// Searching, removing, opening for writing and make_writable all judge attributes through
// attributes_of, so a read-only mark means the same to each. find_first leaves its state in the
// caller's record, and find_next continues from there. Removing or renaming empties dir_cache_
// where a directory's host path may have changed.
const char kAttrName[] = "user.DOSATTRIB";

// True when the last component of a host path begins with a dot (shown hidden).
bool dot_named(const std::string& host) { return host[host.rfind('/') + 1] == '.'; }
}

// Merges three sources: the mode, the name and the stored value. Bits are only added, so a stored
// value without hidden does not unhide a dot name. With nothing stored, a file of mode 0444 gives
// read-only and archive, and a directory ".x" of mode 0755 gives directory and hidden.
int PosixPlatform::attributes_of(const std::string& host, const struct stat& st) {
  bool dot_name = dot_named(host);
  int stored = -1;
  // Linux allows no user attributes on symbolic links, so a link is never asked for one.
  if (!S_ISLNK(st.st_mode)) {
    char value[64];
    ssize_t n = lgetxattr(host.c_str(), kAttrName, value, sizeof value);
    // A missing attribute or one longer than the buffer gives a negative count. `stored` then
    // stays -1, which is distinct from a stored 0, meaning no attributes set.
    if (n > 0) stored = parse_dosattrib(value, static_cast<std::size_t>(n));
  }
  int attr = 0;
  bool is_dir = S_ISDIR(st.st_mode);
  if (is_dir) attr |= ATTR_DIRECTORY;
  if ((st.st_mode & 0222) == 0 && !S_ISLNK(st.st_mode)) attr |= ATTR_READONLY;
  if (dot_name) attr |= ATTR_HIDDEN;
  if (stored >= 0) {
    // The directory bit is masked out: the kind comes from the mode alone. A stored value also
    // settles archive, so a file can lack it.
    attr |= stored & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
  } else if (!is_dir) {
    attr |= ATTR_ARCHIVE;
  }
  return attr;
}

// Gives -1 both for an entry that cannot be examined and for one the mask excludes, without
// setting sys_error; the caller chooses what that means. `rec` may already be partly overwritten
// by then.
int PosixPlatform::fill_record(PosixFind& find, const char* name, unsigned char type,
                               FindRecord& rec) {
  std::string& host = find.entry_host;
  host.assign(find.host_dir);
  host.append(name);
  bool dot_name = name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
  // Size, stamp and the stored attributes cost a system call each: only when wanted,
  // or when the mask must judge hidden and system entries.
  bool dots = name[0] == '.' && !dot_name;
  // With both hidden and system in the mask, neither can exclude an entry, so without details the
  // directory's own type is enough. With only hidden in it, a stored system bit could still
  // exclude the entry and must be read.
  bool need_attr = !dots && (find.details || (find.mask & (ATTR_HIDDEN | ATTR_SYSTEM)) !=
                                                 (ATTR_HIDDEN | ATTR_SYSTEM));
  bool is_dir;
  rec.size = 0;
  rec.time = 0;
  rec.date = pack_date(1980, 1, 1);
  if (dots) {
    // "." and ".." are directories that every caller passes over.
    is_dir = true;
    rec.attr = ATTR_DIRECTORY;
  } else if (need_attr || type == DT_UNKNOWN) {
    struct stat st;
    // The entry may have vanished since its directory was read. lstat does not follow links, so a
    // link to a directory is not taken for a directory.
    if (lstat(host.c_str(), &st) != 0) return -1;
    is_dir = S_ISDIR(st.st_mode);
    if (need_attr) {
      rec.attr = static_cast<std::uint8_t>(attributes_of(host, st));
      rec.size = is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
      pack_host_time(st.st_mtime, rec.time, rec.date);
    } else {
      rec.attr = static_cast<std::uint8_t>((is_dir ? ATTR_DIRECTORY : ATTR_ARCHIVE) |
                                           (dot_name ? ATTR_HIDDEN : 0));
    }
  } else {
    is_dir = type == DT_DIR;
    rec.attr = static_cast<std::uint8_t>((is_dir ? ATTR_DIRECTORY : ATTR_ARCHIVE) |
                                         (dot_name ? ATTR_HIDDEN : 0));
  }
  int hidden_kinds = rec.attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
  // Read-only and archive never exclude an entry. The directory bit in the mask adds directories
  // to the files found; it does not leave files out.
  if ((hidden_kinds & ~find.mask) != 0) return -1;
  rec.name = name;
  remember_found(find.dos_dir, name, host);
  return 0;
}

int PosixPlatform::find_first(const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                              FindWanted wanted) {
  // Ends any earlier search held in the record; its destructor closes a directory left open.
  rec.state.reset();
  std::string host;
  DosPath dp;
  if (resolve(pattern, host, &dp) != 0) return -1;
  if (dp.parts.empty()) return fail(ERR_NOENT);
  auto find = std::make_unique<PosixFind>();
  find->mask = mask;
  find->details = wanted.details;
  find->pattern = dp.parts.back();
  std::size_t slash = host.rfind('/');
  find->host_dir = host.substr(0, slash + 1);
  // The directory's full DOS path, so that the entries found resolve to themselves
  // however the pattern was spelled (relative to a drive's current directory, say).
  find->dos_dir = absolute_key(dp, dp.parts.size() - 1) + "\\";
  find->at_root = dp.parts.size() == 1;
  if (!has_wildcards(find->pattern)) {
    // One named entry: looked up directly, never by reading its directory.
    std::string name = host.substr(slash + 1);
    if (!showable_name(name)) return fail(ERR_NOENT);
    find->details = true;
    if (fill_record(*find, name.c_str(), DT_UNKNOWN, rec) != 0) return fail(ERR_NOENT);
    // `dir` is still null here, so a following find_next reports the end at once.
    rec.state = std::move(find);
    return 0;
  }
  find->dir = opendir(find->host_dir.c_str());
  if (find->dir == nullptr) return fail(ERR_NOENT);
  rec.state = std::move(find);
  return find_next(rec);
}

int PosixPlatform::find_next(FindRecord& rec) {
  auto* find = dynamic_cast<PosixFind*>(rec.state.get());
  if (find == nullptr || find->dir == nullptr) return fail(ERR_NOENT);
  while (dirent* e = readdir(find->dir)) {
    const char* name = e->d_name;
    bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    // A DOS root directory has no "." and ".." entries, though the host lists them there.
    if (dots && find->at_root) continue;
    if (!dots && !showable_name(name)) continue;
    if (!wildcard_match(name, find->pattern)) continue;
    if (fill_record(*find, name, e->d_type, rec) == 0) {
      sys_error = ERR_NONE;
      return 0;
    }
  }
  // Closing at the end frees the descriptor even if the caller keeps the record. The null pointer
  // makes further calls fail and keeps the destructor from closing it twice.
  closedir(find->dir);
  find->dir = nullptr;
  return fail(ERR_NOENT);
}


int PosixPlatform::mkdir(const std::string& path) {
  std::string host;
  if (resolve(path, host) != 0) return -1;
  if (::mkdir(host.c_str(), 0777) != 0) return fail_errno();
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::rmdir(const std::string& path) {
  std::string host;
  DosPath dp;
  if (resolve(path, host, &dp) != 0) return -1;
  if (dp.parts.empty()) return fail(ERR_ACCES);
  std::string dos;
  for (const std::string& part : dp.parts) dos += (dos.empty() ? "" : "\\") + part;
  // The parts are joined without the drive, as in "work\\src", and compared with that drive's
  // current directory. A parent of it needs no check here: it is not empty, so the host refuses.
  if (equal_folded(dos, cwds_[dp.drive])) return fail(ERR_BUSY);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return fail_errno();
  if (!S_ISDIR(st.st_mode)) return fail(ERR_NOTDIR);
  if (::rmdir(host.c_str()) != 0) return fail_errno();
  // Cached spellings could still lead to the removed directory.
  dir_cache_.clear();
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::remove(const std::string& path) {
  std::string host;
  if (resolve(path, host) != 0) return -1;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return fail_errno();
  if (S_ISDIR(st.st_mode)) return fail(ERR_ACCES);
  // Read-only files are kept as on DOS, also for root, whom the host would let through.
  if ((attributes_of(host, st) & ATTR_READONLY) != 0) {
    return fail(ERR_ACCES);
  }
  if (unlink(host.c_str()) != 0) return fail_errno();
  sys_error = ERR_NONE;
  return 0;
}

bool PosixPlatform::exists(const std::string& path) {
  std::string host;
  if (resolve(path, host) != 0) return false;
  struct stat st;
  // lstat makes a link count as existing even when its target is gone.
  return lstat(host.c_str(), &st) == 0;
}

int PosixPlatform::rename(const std::string& from, const std::string& to) {
  std::string old_host, new_host;
  DosPath a, b;
  if (resolve(from, old_host, &a) != 0 || resolve(to, new_host, &b) != 0) return -1;
  if (a.drive != b.drive) return fail(ERR_XDEV);
  struct stat st;
  if (lstat(old_host.c_str(), &st) != 0) return fail_errno();
  // Never replaces: a DOS rename fails when the new name exists.
  if (renameat2(AT_FDCWD, old_host.c_str(), AT_FDCWD, new_host.c_str(), RENAME_NOREPLACE) != 0) {
    // These two errors can mean that the file system or the kernel lacks the no-replace flag, so
    // the check is made separately below. Others, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS) return fail_errno();
    if (lstat(new_host.c_str(), &st) == 0) return fail(ERR_EXIST);
    if (::rename(old_host.c_str(), new_host.c_str()) != 0) return fail_errno();
  }
  // A renamed directory takes everything below it along, so the whole cache goes rather than one
  // entry.
  dir_cache_.clear();
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::set_attr(const std::string& path, std::uint8_t attr) {
  std::string host;
  if (resolve(path, host) != 0) return -1;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return fail_errno();
  if (S_ISLNK(st.st_mode)) return fail(ERR_NOTSUP);
  bool is_dir = S_ISDIR(st.st_mode);
  bool dot_name = dot_named(host);
  int wanted = attr & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
  std::string value = format_dosattrib(wanted);
  auto store = [&]() -> int {
    if (lsetxattr(host.c_str(), kAttrName, value.data(), value.size(), 0) == 0) return 0;
    int saved = errno;
    // Without extended attributes only what the name and the kind already say holds.
    int plain = (dot_name ? ATTR_HIDDEN : 0) | (is_dir ? 0 : ATTR_ARCHIVE);
    // On a file system without extended attributes, setting just archive on "a.txt" succeeds,
    // since it shows so anyway, while setting hidden fails. Read-only is left out of the
    // comparison because a file's mode can carry it.
    if ((wanted & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE)) == plain &&
        (saved == ENOTSUP || saved == EPERM)) {
      return 0;
    }
    errno = saved;
    return -1;
  };
  // The order differs between the branches because storing a user attribute needs write
  // permission: it is stored before the write bits go, and after they come back.
  if ((wanted & ATTR_READONLY) != 0) {
    if (store() != 0) return fail_errno();
    // Mode 0664 becomes 0444. A directory keeps its write bits, without which nothing could be
    // created or removed in it.
    if (!is_dir && chmod(host.c_str(), st.st_mode & 07555) != 0) return fail_errno();
  } else {
    // Only the owner's write bit is given back, so 0444 becomes 0644; a mode with any write bit is
    // left alone.
    if ((st.st_mode & 0222) == 0 && chmod(host.c_str(), (st.st_mode & 07777) | 0200) != 0) {
      return fail_errno();
    }
    if (store() != 0) return fail_errno();
  }
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::make_writable(const std::string& path) {
  std::string host;
  if (resolve(path, host) != 0) return -1;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return fail_errno();
  int attr = attributes_of(host, st);
  // The other attributes survive: hidden, read-only and archive become hidden and archive.
  // set_attr ignores the directory bit.
  return set_attr(path, static_cast<std::uint8_t>(attr & ~ATTR_READONLY));
}

bool PosixPlatform::same_file(const std::string& a, const std::string& b) {
  std::string ha, hb;
  if (resolve(a, ha) != 0 || resolve(b, hb) != 0) return false;
  struct stat sa, sb;
  // stat follows links, so a link and its target are the same file. Inode numbers are unique only
  // within a device, hence both are compared.
  if (stat(ha.c_str(), &sa) != 0 || stat(hb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int PosixPlatform::open(const std::string& path, OpenMode mode) {
  std::string host;
  if (resolve(path, host) != 0) return -1;
  int fd;
  if (mode == OpenMode::read) {
    // Non-blocking, so that a fifo without a writer cannot hang the run.
    fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail_errno();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail(S_ISDIR(st.st_mode) ? ERR_ISDIR : ERR_NOTREG);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    struct stat st;
    // A missing file is no error here: the open below creates it.
    if (lstat(host.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return fail(ERR_ACCES);
      if ((attributes_of(host, st) & ATTR_READONLY) != 0) {
        return fail(ERR_ACCES);
      }
    }
    // Non-blocking here makes a fifo without a reader fail instead of waiting.
    fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return fail_errno();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  sys_error = ERR_NONE;
  return fd;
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

// May return fewer bytes than asked, with sys_error giving the reason, so callers must compare the
// count with `size`. If 4096 of 10000 bytes fit before the disk fills, it returns 4096.
long PosixPlatform::write(int handle, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(handle, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only a failure before any byte is written gives -1, and a full disk or quota not even then:
    // that returns 0 with sys_error set.
    if (done == 0 && n < 0 && errno != ENOSPC && errno != EDQUOT) return fail_errno();
    // A write that takes nothing without an error counts as a full disk, which also ends the loop.
    sys_error = n < 0 ? map_errno(errno) : ERR_NOSPC;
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
  // Stamps outside the years 1980 to 2107 are clamped to the nearest end of that range.
  pack_host_time(st.st_mtime, time, date);
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::set_stamp(int handle, DosTime time, DosDate date) {
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  // The stamp is read as local time and its seconds count in twos, so a field of 22 means 44
  // seconds. A later write to the file would move the stamp again, so it is set after the last
  // one.
  times[1].tv_sec = unpack_host_time(time, date);
  times[1].tv_nsec = 0;
  if (futimens(handle, times) != 0) return fail_errno();
  sys_error = ERR_NONE;
  return 0;
}


}  // namespace posix
