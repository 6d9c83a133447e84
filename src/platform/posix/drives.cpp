// Drives, current directories and the resolution of DOS paths to host paths.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "dos/case_fold.h"
#include "dos/search_pattern.h"
#include "platform/posix/host.h"

namespace posix {

// Turns DOS paths into host paths on 26 drives, each a host directory or none, and maps host
// errors to the program's own. setup must run first: it fills the roots and places the working
// directory on a drive. After that resolve builds a host path from the root, the current
// directory's names and a cache of directories, and open_parent opens the directory above the last
// component and asks find_host_name for the entry's real spelling. chdir goes through both and
// records the result with note_cwd, on which later relative paths rest.
int map_errno(int e) {
  switch (e) {
    case 0: return ERR_NONE;
    case ENOENT: return ERR_NOENT;
    case EACCES:
    case EPERM: return ERR_ACCES;
    case ENOMEM: return ERR_NOMEM;
    case EEXIST: return ERR_EXIST;
    case ENOTEMPTY: return ERR_NOTEMPTY;
    case EBUSY: return ERR_BUSY;
    case ENOTDIR: return ERR_NOTDIR;
    case EISDIR: return ERR_ISDIR;
    case ENOSPC:
    case EDQUOT: return ERR_NOSPC;
    case EROFS: return ERR_ROFS;
    case EXDEV: return ERR_XDEV;
    case EINVAL: return ERR_INVAL;
    case EMFILE:
    case ENFILE: return ERR_MFILE;
    case EIO: return ERR_IO;
    case ENOTSUP: return ERR_NOTSUP;
    case ENXIO: return ERR_NXIO;
    case ENAMETOOLONG: return ERR_NAMETOOLONG;
    case ELOOP: return ERR_LOOP;
    case EFBIG: return ERR_FBIG;
    default: return host_error(static_cast<unsigned long>(e));
  }
}

namespace {
// strerror_r gives its text as GNU's (a pointer) or as XSI's (0 and the buffer).
[[maybe_unused]] const char* error_text_of(char* result, const char*) { return result; }
[[maybe_unused]] const char* error_text_of(int result, const char* buffer) {
  return result == 0 ? buffer : "";
}
}  // namespace

// What strerror_r returns picks the error_text_of overload at compile time. GNU's pointer may name
// a constant text and leave the buffer unused, so the buffer alone cannot be relied on.
std::string PosixPlatform::host_error_text(int host_code) {
  char buffer[256] = "";
  return error_text_of(strerror_r(host_code, buffer, sizeof buffer), buffer);
}

int fail_errno() {
  sys_error = map_errno(errno);
  return -1;
}

int fail(int code) {
  sys_error = code;
  return -1;
}

// The terminal's settings while a key is read without echo, restored afterwards and

namespace {

FileId id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The components of a host directory below a drive's root.
std::vector<std::string> components_below(const std::string& root, const std::string& host) {
  std::vector<std::string> parts;
  // `host` must lie at or below `root`, which is not checked here. With root /srv/c and host
  // /srv/c/a//b the scan starts at index 6 and gives a and b; a host equal to the root gives no
  // parts.
  std::size_t i = root == "/" ? 1 : root.size();
  while (i < host.size()) {
    while (i < host.size() && host[i] == '/') ++i;
    std::size_t start = i;
    while (i < host.size() && host[i] != '/') ++i;
    if (i > start) parts.push_back(host.substr(start, i - start));
  }
  return parts;
}

}  // namespace

std::string PosixPlatform::find_host_name(int fd, const std::string& name, struct stat* found) {
  struct stat st;
  struct stat& here = found != nullptr ? *found : st;
  if (fstatat(fd, name.c_str(), &here, AT_SYMLINK_NOFOLLOW) == 0) return name;
  // No entry of that exact name: its twins without regard to case, from the memo of the
  // directory while the directory is unchanged.
  struct stat dir;
  if (fstat(fd, &dir) != 0) return std::string();
  if (!names_.valid || names_.device != dir.st_dev || names_.inode != dir.st_ino ||
      names_.mtime.tv_sec != dir.st_mtim.tv_sec || names_.mtime.tv_nsec != dir.st_mtim.tv_nsec) {
    names_.valid = false;
    names_.folded.clear();
    // open_parent hands in an O_PATH descriptor, which cannot be read, so the directory is opened
    // again through it. The stream from fdopendir owns this second descriptor and closedir closes
    // it; the caller's `fd` stays open.
    int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::string();
    DIR* d = fdopendir(copy);
    if (d == nullptr) {
      ::close(copy);
      return std::string();
    }
    while (dirent* e = readdir(d)) {
      // emplace keeps the first of several names that fold alike, so with README and Readme in the
      // directory the one read first is the twin given for readme.
      if (showable_name(e->d_name)) names_.folded.emplace(fold_text(e->d_name), e->d_name);
    }
    closedir(d);
    names_.valid = true;
    // The stamp was taken before the listing, so a change that comes during it and moves the write
    // time makes the next lookup read again.
    names_.device = dir.st_dev;
    names_.inode = dir.st_ino;
    names_.mtime = dir.st_mtim;
  }
  auto hit = names_.folded.find(fold_text(name));
  if (hit == names_.folded.end()) return std::string();
  // The memo may be a tick behind the directory: the twin must still be there.
  if (fstatat(fd, hit->second.c_str(), &here, AT_SYMLINK_NOFOLLOW) != 0) return std::string();
  return hit->second;
}

// The program's own change moves the directory's write time, which would make the next lookup read
// the whole directory again; the memo is corrected and takes the new time instead. A memo of
// another directory is left alone.
void PosixPlatform::note_names(int fd, const std::string& made, const std::string& gone) {
  struct stat dir;
  if (!names_.valid || fstat(fd, &dir) != 0 || names_.device != dir.st_dev ||
      names_.inode != dir.st_ino) {
    return;
  }
  if (!gone.empty()) {
    auto it = names_.folded.find(fold_text(gone));
    if (it != names_.folded.end() && it->second == gone) names_.folded.erase(it);
  }
  if (!made.empty()) names_.folded.emplace(fold_text(made), made);
  names_.mtime = dir.st_mtim;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd) + "/"; }

std::string PosixPlatform::setup(std::string& problem) {
  for (int d = 0; d < 26; ++d) {
    roots_[d].clear();
    cwds_[d].clear();
    cwd_parts_[d].clear();
  }
  dir_cache_.clear();
  bool any = false;
  for (int d = 0; d < 26; ++d) {
    std::string name = std::string("PATHWREN_DRIVE_") + static_cast<char>('A' + d);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    any = true;
    if (value[0] != '/') {
      sys_error = ERR_NONE;
      problem = name + "=" + value + ": the drive's root must be an absolute path";
      return problem;
    }
    char real[PATH_MAX];
    struct stat st;
    // realpath takes out links, as getcwd does, so the two can be compared as text further down.
    if (realpath(value, real) == nullptr || stat(real, &st) != 0) {
      fail_errno();
      problem = name + "=" + value + ": the drive's root cannot be used";
      return problem;
    }
    if (!S_ISDIR(st.st_mode)) {
      sys_error = ERR_NOTDIR;
      problem = name + "=" + value + ": the drive's root is not a directory";
      return problem;
    }
    roots_[d] = real;
  }
  if (!any) roots_[2] = "/";
  for (int d = 0; d < 26; ++d) {
    struct stat st;
    if (!roots_[d].empty() && stat(roots_[d].c_str(), &st) == 0) {
      root_ids_[d] = id_of(st);
      cwd_ids_[d] = root_ids_[d];
    }
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    fail_errno();
    problem = "The working directory cannot be read";
    return problem;
  }
  std::string work = cwd;
  int best = -1;
  std::size_t best_len = 0;
  for (int d = 0; d < 26; ++d) {
    const std::string& root = roots_[d];
    if (root.empty()) continue;
    // The slash test keeps /srv/cd off a drive whose root is /srv/c. Indexing at root.size() stays
    // in range, because `work` must be longer than the root once the prefix agrees and the two
    // differ.
    bool inside = root == "/" || work == root ||
                  (work.compare(0, root.size(), root) == 0 && work[root.size()] == '/');
    // The deepest root wins: with C at / and D at /srv, the directory /srv/x is on D. Between
    // equal roots the first letter stays.
    if (inside && (best < 0 || root.size() > best_len)) {
      best = d;
      best_len = root.size();
    }
  }
  if (best < 0) {
    sys_error = ERR_NONE;
    problem = "The working directory " + work +
              " is on no drive: set PATHWREN_DRIVE_C to a directory above it";
    return problem;
  }
  current_drive_ = best;
  for (const std::string& part : components_below(roots_[best], work)) {
    if (!showable_name(part)) {
      sys_error = ERR_NONE;
      problem = "The working directory " + work + " holds a name that the DOS view cannot show";
      return problem;
    }
  }
  note_cwd(best, work);
  // The walk holds a directory handle for every level of the tree: as many as the host
  // allows, for trees thousands of levels deep.
  rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  signal(SIGPIPE, SIG_IGN);
  install_interrupt_handlers();
  return problem;
}

// With the root /srv/c, the host directory /srv/c/a/b is kept as a\b, and the root itself as an
// empty text. resolve and get_cwd read these without the lock, which guards only the identities
// that removals on other threads look at.
void PosixPlatform::note_cwd(int d, const std::string& host) {
  cwd_parts_[d] = components_below(roots_[d], host);
  cwds_[d].clear();
  for (const std::string& part : cwd_parts_[d]) {
    if (!cwds_[d].empty()) cwds_[d] += '\\';
    cwds_[d] += part;
  }
  struct stat st;
  if (stat(host.c_str(), &st) == 0) {
    std::lock_guard<std::mutex> hold(cwd_ids_lock_);
    cwd_ids_[d] = id_of(st);
  }
}

bool PosixPlatform::is_current_dir(const struct stat& st) const {
  std::lock_guard<std::mutex> hold(cwd_ids_lock_);
  for (int d = 0; d < 26; ++d) {
    if (!roots_[d].empty() && cwd_ids_[d] == id_of(st)) return true;
  }
  return false;
}

// With C at / and D at /srv, the entry srv seen from C is D's root, and rmdir refuses it on this
// answer.
bool PosixPlatform::is_drive_root(const struct stat& st) const {
  for (int d = 0; d < 26; ++d) {
    if (!roots_[d].empty() && root_ids_[d] == id_of(st)) return true;
  }
  return false;
}

int PosixPlatform::resolve(const std::string& path, std::string& host, DosPath* parsed) {
  DosPath local;
  DosPath& dp = parsed != nullptr ? *parsed : local;
  if (dos_path_parse(path, current_drive_, cwds_, dp) != 0) return -1;
  if (roots_[dp.drive].empty()) return fail(ERR_NODRIVE);
  host = roots_[dp.drive];
  if (host.back() != '/') host += '/';
  // The parts go into the key unfolded, since DOCS and docs may both exist on the host and an
  // exact name goes before a twin.
  std::string key(1, static_cast<char>('a' + dp.drive));
  key += ':';
  const std::vector<std::string>& cwd = cwd_parts_[dp.drive];
  // Components that name the current directory's own, without regard to case, are the
  // directories the process is in, never a twin that differs from them only by case.
  bool on_cwd = true;
  // Once a directory is not found, the parts below it are taken as typed, with no lookup and no
  // cache entry: what is missing now may be made later.
  bool missing = false;
  for (std::size_t i = 0; i < dp.parts.size(); ++i) {
    const std::string& part = dp.parts[i];
    key += '\\';
    key += part;
    bool last = i + 1 == dp.parts.size();
    // Stays false after the first part that differs: in docs\old, the path \docs\new\x takes only
    // docs from the current directory.
    on_cwd = on_cwd && i < cwd.size() && equal_folded(part, cwd[i]);
    std::string name;
    if (on_cwd) {
      name = cwd[i];
    } else if (!missing && !last) {
      if (const std::string* hit = dir_cache_.find(key)) {
        host = *hit;
        continue;
      }
    }
    // The last component is left to the caller, who looks it up in its directory.
    if (name.empty() && !missing && !last) {
      int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        name = find_host_name(fd, part);
        ::close(fd);
      }
    }
    if (name.empty()) {
      missing = missing || !last;
      name = part;
    }
    host += name;
    if (!last) {
      host += '/';
      if (!missing && !on_cwd) dir_cache_.put(key, host);
    }
  }
  if (!dp.parts.empty() && host.size() > 1 && host.back() == '/') host.pop_back();
  return 0;
}

int PosixPlatform::open_parent(const std::string& path, int& fd, std::string& name,
                               EntryLookup* entry) {
  std::string host;
  DosPath dp;
  if (resolve(path, host, &dp) != 0) return -1;
  if (dp.parts.empty()) return fail(ERR_NOENT);
  const std::string& part = dp.parts.back();
  if (has_wildcards(part)) return fail(ERR_NOENT);
  std::size_t slash = host.rfind('/');
  std::string dir = host.substr(0, slash + 1);
  // Only what reaching its entries needs: a directory without read permission still
  // gives its named entries.
  fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR ? fail(ERR_NOENT) : fail_errno();
  // resolve() spells the last component already when it is the current directory's own.
  name = host.substr(slash + 1);
  if (entry != nullptr && !entry->name) return 0;
  struct stat found;
  bool looked = name == part;
  if (looked) name = find_host_name(fd, part, &found);
  bool exists = !name.empty();
  // An absent entry keeps its typed name, so that mkdir and rename can make it.
  if (name.empty()) name = part;
  if (entry != nullptr) {
    if (!looked) exists = fstatat(fd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
    entry->exists = exists;
    if (exists) entry->st = found;
  }
  return 0;
}

int PosixPlatform::get_cwd(int drive, std::string& out) {
  // 0 asks for the current drive and 1 is A, so 3 gives index 2, drive C.
  int d = drive == 0 ? current_drive_ : drive - 1;
  if (d < 0 || d >= 26 || roots_[d].empty()) return fail(ERR_NODRIVE);
  out = cwds_[d];
  sys_error = ERR_NONE;
  return 0;
}

// Here `drive` counts from 0. A drive rooted at / holds every host path, so nothing is elsewhere.
// errno is kept, so that this look does not disturb an error the caller may still have to report.
bool PosixPlatform::host_path_elsewhere(int drive, const std::string& host_path,
                                        std::string& root) {
  if (drive < 0 || drive >= 26 || roots_[drive].empty() || roots_[drive] == "/") return false;
  int saved = errno;
  struct stat st;
  bool there = stat(host_path.c_str(), &st) == 0;
  errno = saved;
  if (there) root = roots_[drive];
  return there;
}

void PosixPlatform::get_date(int& year, int& month, int& day) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
}

int PosixPlatform::chdir(const std::string& path) {
  std::string host;
  DosPath dp;
  if (resolve(path, host, &dp) != 0) return -1;
  if (!dp.parts.empty()) {
    int fd;
    std::string name;
    if (open_parent(path, fd, name) != 0) return -1;
    ::close(fd);
    // resolve may have left the last component as typed; the name open_parent found replaces it,
    // so note_cwd records the host's spelling.
    host = host.substr(0, host.rfind('/') + 1) + name;
  }
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return fail_errno();
  if (!S_ISDIR(st.st_mode)) return fail(ERR_NOTDIR);
  // Only a path on the current drive moves the process; for another drive the directory is just
  // recorded. The record comes after the host's move, so a refused one changes nothing.
  if (dp.drive == current_drive_ && ::chdir(host.c_str()) != 0) return fail_errno();
  note_cwd(dp.drive, host);
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace posix

Platform* host_platform(std::string& problem) {
  posix::hold_closed_streams();
  // Never destroyed: threads that read ahead of the walk may still use it while the
  // process ends in the middle of a walk (a closed pipe).
  static posix::PosixPlatform& platform = *new posix::PosixPlatform;
  problem.clear();
  // The platform is returned even when setup fails; a text left in `problem` is the sign.
  platform.setup(problem);
  return &platform;
}

char** host_arguments(int&, char** argv) { return argv; }
