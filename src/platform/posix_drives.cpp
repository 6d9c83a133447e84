// Drives, current directories and the resolution of DOS paths to host paths.
#include "platform/posix_platform.h"

#include <climits>
#include <ctime>
#include <unistd.h>

#include "platform/case_fold.h"
#include "platform/search_pattern.h"

namespace posix {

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
    default: return ERR_UNKNOWN;
  }
}

// Reads errno, so it must come straight after the failed call, before another call can change it.
// The -1 lets callers return the result directly.
int fail_errno() {
  sys_error = map_errno(errno);
  return -1;
}

int fail(int code) {
  sys_error = code;
  return -1;
}

// The terminal's settings while a key is read without echo, restored afterwards and

std::string PosixPlatform::setup(std::string& problem) {
  for (int d = 0; d < 26; ++d) {
    roots_[d].clear();
    cwds_[d].clear();
  }
  dir_cache_.clear();
  // An empty key marks a slot as unused. With the roots gone, host paths remembered under them
  // must go too.
  for (Found& f : found_) f = Found();
  bool any = false;
  for (int d = 0; d < 26; ++d) {
    std::string name = std::string("PATHWREN_DRIVE_") + static_cast<char>('A' + d);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    any = true;
    if (value[0] != '/') {
      // No host call has failed here, so `problem` alone tells the caller that setup stopped.
      sys_error = ERR_NONE;
      problem = name + "=" + value + ": the drive's root must be an absolute path";
      return problem;
    }
    char real[PATH_MAX];
    struct stat st;
    // realpath takes the links out of the root, so it can be compared as text with what getcwd
    // gives.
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
  // With no drive variable set, index 2, drive C, covers the whole host file system.
  if (!any) roots_[2] = "/";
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
    // The slash test keeps a root from matching a longer sibling name: /srv/a does not contain
    // /srv/ab, but does contain /srv/a/b.
    bool inside = root == "/" || work == root ||
                  (work.compare(0, root.size(), root) == 0 && work[root.size()] == '/');
    // The deepest root wins when drives nest; of two equal roots the lower letter stays, because
    // only a longer one replaces it.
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
  // With root /srv/dos and working directory /srv/dos/src/lib this leaves /src/lib; the next steps
  // make it src\lib, the form kept in cwds_, with no leading separator.
  std::string below = roots_[best] == "/" ? work.substr(1) : work.substr(best_len);
  while (!below.empty() && below[0] == '/') below.erase(0, 1);
  for (char& c : below) {
    if (c == '/') c = '\\';
  }
  cwds_[best] = below;
  // Writing to a pipe whose reader has gone then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  return problem;
}


// `dir` must end in a slash, as the name is appended directly. An exact spelling wins; otherwise
// the first entry equal but for case, in the directory's own order. Empty means no match or an
// unreadable directory.
std::string PosixPlatform::find_host_name(const std::string& dir, const std::string& name) {
  std::string exact = dir + name;
  struct stat st;
  // lstat, so that a link whose target is gone still counts as an entry.
  if (lstat(exact.c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::string();
  std::string found;
  while (dirent* e = readdir(d)) {
    if (equal_folded(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// The full DOS path of the first `count` components: "c:\\work\\src", "c:" for none.
std::string absolute_key(const DosPath& dp, std::size_t count) {
  std::string key(1, static_cast<char>('a' + dp.drive));
  key += ':';
  for (std::size_t i = 0; i < count; ++i) key += "\\" + dp.parts[i];
  return key;
}

// `dos_dir` must end in its backslash for the key to equal the one resolve builds: "c:\work\" and
// "a.txt" give "c:\work\a.txt". The eight slots form a ring, and the oldest is overwritten.
void PosixPlatform::remember_found(const std::string& dos_dir, const char* name,
                                   const std::string& host_path) {
  // The slots keep their buffers, so remembering costs no allocation once they are warm.
  Found& slot = found_[found_next_];
  slot.key.assign(dos_dir);
  slot.key.append(name);
  for (char& c : slot.key) c = fold_char(c);
  slot.host.assign(host_path);
  found_next_ = (found_next_ + 1) % 8;
}

// Success does not mean that the entry exists: components not found are kept as given, so a caller
// can create the file at the resulting path.
int PosixPlatform::resolve(const std::string& path, std::string& host, DosPath* parsed) {
  DosPath local;
  DosPath& dp = parsed != nullptr ? *parsed : local;
  if (dos_path_parse(path, current_drive_, cwds_, dp) != 0) return -1;
  if (roots_[dp.drive].empty()) return fail(ERR_NODRIVE);
  std::string key = absolute_key(dp, dp.parts.size());
  // An entry that a search has just returned is that very entry.
  std::string folded = fold_text(key);
  // Newest first: with found_next_ at 0 the slots are tried 7, 6, down to 0, so a key remembered
  // twice gives its latest host path.
  for (int i = 1; i <= 8; ++i) {
    const Found& f = found_[(found_next_ + 8 - i) % 8];
    if (!f.key.empty() && f.key == folded) {
      host = f.host;
      return 0;
    }
  }
  host = roots_[dp.drive];
  if (host.back() != '/') host += '/';
  std::string prefix(key, 0, 2);
  // Once one component is not found, nothing below it can be, so the rest are added without
  // searching the host.
  bool missing = false;
  for (std::size_t i = 0; i < dp.parts.size(); ++i) {
    const std::string& part = dp.parts[i];
    prefix += "\\" + part;
    bool last = i + 1 == dp.parts.size();
    if (!missing && !last) {
      auto hit = dir_cache_.find(prefix);
      if (hit != dir_cache_.end()) {
        // The cached value is the whole host path so far, ending in a slash, so it replaces `host`
        // rather than extending it.
        host = hit->second;
        continue;
      }
    }
    // A pattern names no entry of its own: the search reads the directory for it.
    bool pattern = last && has_wildcards(part);
    std::string name = missing || pattern ? std::string() : find_host_name(host, part);
    if (name.empty()) {
      missing = true;
      name = part;
    }
    host += name;
    if (!last) {
      host += '/';
      // Only directories that were found are kept, so one created later is not hidden by a
      // remembered failure.
      if (!missing) dir_cache_[prefix] = host;
    }
  }
  if (!dp.parts.empty() && host.size() > 1 && host.back() == '/') host.pop_back();
  return 0;
}


int PosixPlatform::get_cwd(int drive, std::string& out) {
  // Drive 0 is the current one and 1 is A, so 3 gives index 2, drive C.
  int d = drive == 0 ? current_drive_ : drive - 1;
  if (d < 0 || d >= 26 || roots_[d].empty()) return fail(ERR_NODRIVE);
  out = cwds_[d];
  sys_error = ERR_NONE;
  return 0;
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
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return fail_errno();
  if (!S_ISDIR(st.st_mode)) return fail(ERR_NOTDIR);
  // The process has one working directory, which follows the current drive; for another drive only
  // cwds_ changes. This comes before the store, so a failure leaves the old directory in place.
  if (dp.drive == current_drive_ && ::chdir(host.c_str()) != 0) return fail_errno();
  std::string dos;
  for (const std::string& part : dp.parts) dos += (dos.empty() ? "" : "\\") + part;
  cwds_[dp.drive] = dos;
  sys_error = ERR_NONE;
  return 0;
}


}  // namespace posix

Platform* host_platform(std::string& problem) {
  // Built on the first call and kept until the program ends, so the caller must not delete it.
  // Each call runs setup again, resetting drives and current directories. The pointer is returned
  // even when setup fails: look at `problem` first.
  static posix::PosixPlatform platform;
  problem.clear();
  platform.setup(problem);
  return &platform;
}
