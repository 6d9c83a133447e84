// The platform on Linux and other POSIX hosts. A drive is a host directory (the
// variables PATHWREN_DRIVE_A to _Z, drive C the host's root when none is set); DOS
// paths are resolved one component at a time without regard to case; attributes come
// from the permission bits and user.DOSATTRIB; dates are local time.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos_path.h"
#include "platform/dosattrib.h"
#include "platform/platform.h"

namespace {

// Carries DOS-style file, console and process calls out with POSIX system calls. host_platform
// builds one PosixPlatform, whose setup maps drive letters to host directories and finds the drive
// that holds the working directory; the path operations rely on that having run. Such an operation
// passes its DOS path through resolve and then works on the host path, leaving a code in sys_error
// when a system call fails. Searches feed the names they return back to resolve through a small
// ring of recent entries. Key and line input share one read-ahead buffer.
const char kAttrName[] = "user.DOSATTRIB";

// Several host errors share one code: EACCES and EPERM both become ERR_ACCES, ENOSPC and EDQUOT
// both ERR_NOSPC. A value without a case here becomes ERR_UNKNOWN.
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

// Reads errno, so it must run before any other call that could change it. The -1 lets a caller
// write "return fail_errno()".
int fail_errno() {
  sys_error = map_errno(errno);
  return -1;
}

int fail(int code) {
  sys_error = code;
  return -1;
}

// The terminal's settings while a key is read without echo, restored afterwards and
// by the handler when the program is interrupted meanwhile.
termios saved_terminal;
// The signal handler reads this, hence volatile sig_atomic_t. saved_terminal holds settings worth
// restoring only while it is nonzero.
volatile sig_atomic_t terminal_raw = 0;

// Does nothing unless a key is being read, so the handler, exit and read_key can all call it
// without undoing settings they did not make. tcsetattr may be called from a signal handler.
void restore_terminal() {
  if (terminal_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_raw = 0;
  }
}

// After the terminal is restored the signal is raised again with its default action, so the
// process ends by that signal and its parent sees the true cause. The signal is blocked while its
// handler runs, so the raised one takes effect on return.
void on_interrupt(int signo) {
  restore_terminal();
  signal(signo, SIG_DFL);
  raise(signo);
}

// The state of one search, owned by the FindRecord it was started with. dir is open only for a
// wildcard search; for a single named entry it stays null, which tells find_next that nothing
// follows.
struct PosixFind : FindState {
  DIR* dir = nullptr;
  std::string host_dir;   // host directory being read, ending in '/'
  std::string dos_dir;    // DOS path of that directory as asked, ending in '\\'
  std::string pattern;    // the last component of the pattern
  std::string entry_host; // host path of the entry just read, reused for every entry
  std::uint8_t mask = 0;
  bool details = true;
  bool at_root = false;
  // Closes the directory of a search dropped before its end. find_next sets dir to null when it
  // closes it, so it is not closed twice.
  ~PosixFind() override {
    if (dir != nullptr) closedir(dir);
  }
};

class PosixPlatform : public Platform {
 public:
  std::string setup(std::string& problem);

  int find_first(const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                 FindWanted wanted) override;
  int find_next(FindRecord& rec) override;
  // Drives count from 0 here, so 2 is C, while get_cwd takes them from 1 with 0 for the current
  // drive.
  int get_drive() override { return current_drive_; }
  int get_cwd(int drive, std::string& out) override;
  void get_date(int& year, int& month, int& day) override;
  int chdir(const std::string& path) override;
  int mkdir(const std::string& path) override;
  int rmdir(const std::string& path) override;
  int remove(const std::string& path) override;
  bool exists(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int set_attr(const std::string& path, std::uint8_t attr) override;
  int make_writable(const std::string& path) override;
  bool same_file(const std::string& a, const std::string& b) override;
  int open(const std::string& path, OpenMode mode) override;
  long read(int handle, char* buffer, std::size_t size) override;
  long write(int handle, const char* data, std::size_t size) override;
  int close(int handle) override;
  int get_stamp(int handle, DosTime& time, DosDate& date) override;
  int set_stamp(int handle, DosTime time, DosDate date) override;
  std::uint32_t free_memory() override;
  bool heap_take(std::size_t) override { return true; }
  void heap_release(std::size_t) override {}
  int read_key() override;
  bool is_device(int handle) override;
  bool is_terminal(int handle) override { return isatty(handle) == 1; }
  int put_stream(int stream, const char* data, std::size_t size) override;
  int read_line(std::string& line) override;
  std::string command_path(const std::string& path) override;
  // The base name of the program's path: the text after its last '/'.
  std::string program_name(const char* argv0) override {
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
  }
  int run_command(const std::string& line) override;
  [[noreturn]] void exit(int status) override {
    restore_terminal();
    std::exit(status);
  }

 private:
  // Resolves a DOS path to a host path. Fails with ERR_NODRIVE for a drive without a
  // root; a missing component is kept as typed, so `host` names where it would be.
  int resolve(const std::string& path, std::string& host, DosPath* parsed = nullptr);
  // The host name in `dir` equal to `name`: the exact name when it exists, otherwise
  // the first entry equal to it without regard to case; empty when there is none.
  std::string find_host_name(const std::string& dir, const std::string& name);
  void remember_found(const std::string& dos_dir, const char* name, const std::string& host_path);
  // The attribute byte of the entry at `host`, whose lstat is `st`.
  int attributes_of(const std::string& host, const struct stat& st);
  // Returns -1 for an entry to pass over, because it has vanished or the mask excludes it, and
  // leaves sys_error alone: find_first turns that into ERR_NOENT, find_next goes on to the next
  // entry.
  int fill_record(PosixFind& find, const char* name, unsigned char type, FindRecord& rec);
  int fill_input();

  std::string roots_[26];   // host directory of each drive's root, "" for none
  std::string cwds_[26];    // each drive's current directory, as sys_get_cwd gives it
  int current_drive_ = 2;
  // Resolved directories by their DOS spelling, so that acting on the entries of one
  // directory never re-reads the directories above it.
  std::unordered_map<std::string, std::string> dir_cache_;
  // The entries that directory searches returned last, newest last: such an entry
  // resolves to itself, also beside a host name that differs from it only by case.
  struct Found {
    std::string key;
    std::string host;
  };
  // A ring of eight slots; found_next_ is the slot written next, which is also the oldest one.
  Found found_[8];
  int found_next_ = 0;
  std::string input_;       // bytes of standard input read ahead
  // Index of the first byte in input_ not yet handed out; what lies before it is dropped at the
  // next fill.
  std::size_t input_pos_ = 0;
  bool input_end_ = false;
};

// Leaves `problem` untouched on success, so the caller clears it first. A failure returns early,
// with the drives read up to then set and the rest empty.
std::string PosixPlatform::setup(std::string& problem) {
  for (int d = 0; d < 26; ++d) {
    roots_[d].clear();
    cwds_[d].clear();
  }
  dir_cache_.clear();
  for (Found& f : found_) f = Found();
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
    // realpath removes links, so the root can be compared as text with the result of getcwd, which
    // is free of links too.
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
    // The character after the root must be a slash: for root "/home/a" and working directory
    // "/home/ab" the first 7 characters agree, but the next is 'b', so the directory is not
    // inside.
    bool inside = root == "/" || work == root ||
                  (work.compare(0, root.size(), root) == 0 && work[root.size()] == '/');
    // The longest root wins, so with C at "/" and D at "/home" a start in "/home/x" is on D. Of
    // two equal roots the lower letter is kept.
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
  // The remainder becomes a DOS path without a leading backslash: "/home/x/y" under the root
  // "/home" gives "/x/y", then "x/y", then "x\y". Starting in the root itself gives an empty
  // string.
  std::string below = roots_[best] == "/" ? work.substr(1) : work.substr(best_len);
  while (!below.empty() && below[0] == '/') below.erase(0, 1);
  for (char& c : below) {
    if (c == '/') c = '\\';
  }
  cwds_[best] = below;
  // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the process;
  // put_stream depends on this.
  signal(SIGPIPE, SIG_IGN);
  return problem;
}

// `dir` must end in '/', since the name is simply appended. A directory that cannot be opened
// gives the same empty result as one without a match, so resolve treats the component as missing.
std::string PosixPlatform::find_host_name(const std::string& dir, const std::string& name) {
  std::string exact = dir + name;
  struct stat st;
  // lstat lets a link whose target is gone count as an existing name, and spares reading the
  // directory when the case already fits.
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
  // The drive number counts from 0, so drive 2 gives "c:".
  std::string key(1, static_cast<char>('a' + dp.drive));
  key += ':';
  for (std::size_t i = 0; i < count; ++i) key += "\\" + dp.parts[i];
  return key;
}

void PosixPlatform::remember_found(const std::string& dos_dir, const char* name,
                                   const std::string& host_path) {
  // The slots keep their buffers, so remembering costs no allocation once they are warm.
  Found& slot = found_[found_next_];
  slot.key.assign(dos_dir);
  slot.key.append(name);
  // The key is folded in the same way as the path that resolve compares with it; otherwise a name
  // in other case would not match.
  for (char& c : slot.key) c = fold_char(c);
  slot.host.assign(host_path);
  found_next_ = (found_next_ + 1) % 8;
}

// While the components are walked, `host` ends in '/', so the next name can be appended directly.
// The result has no trailing slash unless the path is a drive's root.
int PosixPlatform::resolve(const std::string& path, std::string& host, DosPath* parsed) {
  DosPath local;
  DosPath& dp = parsed != nullptr ? *parsed : local;
  if (dos_path_parse(path, current_drive_, cwds_, dp) != 0) return -1;
  if (roots_[dp.drive].empty()) return fail(ERR_NODRIVE);
  std::string key = absolute_key(dp, dp.parts.size());
  // An entry that a search has just returned is that very entry.
  std::string folded = fold_text(key);
  // Goes from newest to oldest: with found_next_ at 3 it looks at slot 2 first and slot 3 last.
  // The order matters because host names "a.txt" and "A.TXT" fold to the same key, and the one
  // returned last is meant.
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
  bool missing = false;
  for (std::size_t i = 0; i < dp.parts.size(); ++i) {
    const std::string& part = dp.parts[i];
    prefix += "\\" + part;
    bool last = i + 1 == dp.parts.size();
    // The cache holds directories that lead to something, so the last component is looked up
    // afresh. Below a missing directory there is nothing to find either.
    if (!missing && !last) {
      auto hit = dir_cache_.find(prefix);
      if (hit != dir_cache_.end()) {
        // The cached value is the whole host path up to this component, with its slash, and so
        // replaces what has been built so far.
        host = hit->second;
        continue;
      }
    }
    // A pattern names no entry of its own: the search reads the directory for it.
    bool pattern = last && has_wildcards(part);
    std::string name = missing || pattern ? std::string() : find_host_name(host, part);
    // Once one component is missing, the later ones are appended as typed without a search. For
    // "new\sub" with no "new", both names are kept, and the system call that follows reports the
    // error.
    if (name.empty()) {
      missing = true;
      name = part;
    }
    host += name;
    if (!last) {
      host += '/';
      // Only directories actually found are remembered, so one created later is not hidden by an
      // earlier miss.
      if (!missing) dir_cache_[prefix] = host;
    }
  }
  if (!dp.parts.empty() && host.size() > 1 && host.back() == '/') host.pop_back();
  return 0;
}

// True when the last component of a host path begins with a dot (shown hidden).
bool dot_named(const std::string& host) { return host[host.rfind('/') + 1] == '.'; }

// Joins three sources: permission bits, a leading dot in the name and the stored record. The
// record can add read-only or hidden but cannot take away what the mode or the name says.
int PosixPlatform::attributes_of(const std::string& host, const struct stat& st) {
  bool dot_name = dot_named(host);
  // -1 stands for no usable record, which differs from a stored 0: a file whose record is 0 has no
  // archive bit, a file without a record has it.
  int stored = -1;
  // Linux allows no user attributes on symbolic links, so none is asked for.
  if (!S_ISLNK(st.st_mode)) {
    char value[64];
    ssize_t n = lgetxattr(host.c_str(), kAttrName, value, sizeof value);
    if (n > 0) stored = parse_dosattrib(value, static_cast<std::size_t>(n));
  }
  int attr = 0;
  bool is_dir = S_ISDIR(st.st_mode);
  if (is_dir) attr |= ATTR_DIRECTORY;
  // Read-only means that owner, group and others all lack write permission: 0444 is read-only,
  // 0464 is not.
  if ((st.st_mode & 0222) == 0 && !S_ISLNK(st.st_mode)) attr |= ATTR_READONLY;
  if (dot_name) attr |= ATTR_HIDDEN;
  if (stored >= 0) {
    attr |= stored & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
  } else if (!is_dir) {
    attr |= ATTR_ARCHIVE;
  }
  return attr;
}

int PosixPlatform::fill_record(PosixFind& find, const char* name, unsigned char type,
                               FindRecord& rec) {
  std::string& host = find.entry_host;
  host.assign(find.host_dir);
  host.append(name);
  bool dot_name = name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
  // Size, stamp and the stored attributes cost a system call each: only when wanted,
  // or when the mask must judge hidden and system entries.
  bool dots = name[0] == '.' && !dot_name;
  // When the mask admits both hidden and system entries, the stored bits cannot exclude anything,
  // so the type from readdir is enough. The record then carries size 0, the date 1 January 1980
  // and no stored bits.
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
    // An entry can disappear between readdir and this call; it is then passed over. lstat makes a
    // link to a directory count as a file, which agrees with the DT_DIR test below.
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
  // Each of the hidden, system and directory bits that the entry has must be in the mask. A hidden
  // directory is passed over when the mask has only the directory bit; read-only and archive
  // exclude nothing.
  if ((hidden_kinds & ~find.mask) != 0) return -1;
  rec.name = name;
  // Done only for entries that are returned, so that a following open or remove by this name
  // reaches exactly this host entry.
  remember_found(find.dos_dir, name, host);
  return 0;
}

int PosixPlatform::find_first(const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                              FindWanted wanted) {
  // Ends a search still held by the record, closing its directory, before a new one starts.
  rec.state.reset();
  std::string host;
  DosPath dp;
  if (resolve(pattern, host, &dp) != 0) return -1;
  // A drive's root has no name and no directory above it here, so it cannot be found as an entry.
  if (dp.parts.empty()) return fail(ERR_NOENT);
  auto find = std::make_unique<PosixFind>();
  find->mask = mask;
  find->details = wanted.details;
  find->pattern = dp.parts.back();
  // resolve leaves no trailing slash when there are components, so the last slash separates the
  // directory from the name or pattern.
  std::size_t slash = host.rfind('/');
  find->host_dir = host.substr(0, slash + 1);
  // The directory's full DOS path, so that the entries found resolve to themselves
  // however the pattern was spelled (relative to a drive's current directory, say).
  find->dos_dir = absolute_key(dp, dp.parts.size() - 1) + "\\";
  // A DOS root directory has no "." and ".." entries, although the host directory behind it does;
  // find_next leaves them out.
  find->at_root = dp.parts.size() == 1;
  if (!has_wildcards(find->pattern)) {
    // One named entry: looked up directly, never by reading its directory.
    std::string name = host.substr(slash + 1);
    if (!showable_name(name)) return fail(ERR_NOENT);
    find->details = true;
    // The mask applies to a named entry too: a hidden file asked for without the hidden bit is
    // reported as not found. DT_UNKNOWN is passed because no directory entry was read.
    if (fill_record(*find, name.c_str(), DT_UNKNOWN, rec) != 0) return fail(ERR_NOENT);
    rec.state = std::move(find);
    return 0;
  }
  find->dir = opendir(find->host_dir.c_str());
  if (find->dir == nullptr) return fail(ERR_NOENT);
  // The state moves into the record first because find_next takes it from there.
  rec.state = std::move(find);
  return find_next(rec);
}

int PosixPlatform::find_next(FindRecord& rec) {
  auto* find = dynamic_cast<PosixFind*>(rec.state.get());
  if (find == nullptr || find->dir == nullptr) return fail(ERR_NOENT);
  // Reads on until an entry passes the name tests, the pattern and the mask. readdir returns null
  // at the end and on an error alike, so both finish the search.
  while (dirent* e = readdir(find->dir)) {
    const char* name = e->d_name;
    bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (dots && find->at_root) continue;
    if (!dots && !showable_name(name)) continue;
    if (!wildcard_match(name, find->pattern)) continue;
    if (fill_record(*find, name, e->d_type, rec) == 0) {
      sys_error = ERR_NONE;
      return 0;
    }
  }
  // Closed as soon as the entries run out; a further call then fails with ERR_NOENT at the top.
  closedir(find->dir);
  find->dir = nullptr;
  return fail(ERR_NOENT);
}

int PosixPlatform::get_cwd(int drive, std::string& out) {
  // Drive 0 is the current one, 1 is A, and so 3 gives index 2, drive C.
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

// The stored directory changes last, so a failure leaves both it and the process's own directory
// as they were.
int PosixPlatform::chdir(const std::string& path) {
  std::string host;
  DosPath dp;
  if (resolve(path, host, &dp) != 0) return -1;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return fail_errno();
  if (!S_ISDIR(st.st_mode)) return fail(ERR_NOTDIR);
  // The process has one working directory, which follows the current drive; for another drive only
  // the stored path changes.
  if (dp.drive == current_drive_ && ::chdir(host.c_str()) != 0) return fail_errno();
  std::string dos;
  for (const std::string& part : dp.parts) dos += (dos.empty() ? "" : "\\") + part;
  cwds_[dp.drive] = dos;
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::mkdir(const std::string& path) {
  std::string host;
  if (resolve(path, host) != 0) return -1;
  // Because resolve finds existing names in any case, making "SRC" beside a host "src" fails with
  // ERR_EXIST instead of creating a second directory. The umask reduces 0777.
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
  // The current directory of the path's drive is refused in any spelling of case, even when that
  // drive is not the current one.
  if (equal_folded(dos, cwds_[dp.drive])) return fail(ERR_BUSY);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return fail_errno();
  if (!S_ISDIR(st.st_mode)) return fail(ERR_NOTDIR);
  if (::rmdir(host.c_str()) != 0) return fail_errno();
  // Cached paths may lie at or below the removed directory, so the whole cache goes; it refills as
  // paths are resolved.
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
  // lstat does not follow links, so a link with a missing target exists.
  return lstat(host.c_str(), &st) == 0;
}

int PosixPlatform::rename(const std::string& from, const std::string& to) {
  std::string old_host, new_host;
  DosPath a, b;
  if (resolve(from, old_host, &a) != 0 || resolve(to, new_host, &b) != 0) return -1;
  // Refused between drive letters even when both roots lie on one host file system.
  if (a.drive != b.drive) return fail(ERR_XDEV);
  struct stat st;
  if (lstat(old_host.c_str(), &st) != 0) return fail_errno();
  // Never replaces: a DOS rename fails when the new name exists.
  if (renameat2(AT_FDCWD, old_host.c_str(), AT_FDCWD, new_host.c_str(), RENAME_NOREPLACE) != 0) {
    // EINVAL or ENOSYS means that the file system or the kernel does not support RENAME_NOREPLACE;
    // a separate test for the new name then takes its place.
    if (errno != EINVAL && errno != ENOSYS) return fail_errno();
    if (lstat(new_host.c_str(), &st) == 0) return fail(ERR_EXIST);
    if (::rename(old_host.c_str(), new_host.c_str()) != 0) return fail_errno();
  }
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
  // Returns 0 or -1 with errno set for fail_errno. A failed write still counts as done when
  // nothing would be lost: "notes.txt" with just the archive bit reads back the same without a
  // record, but the same file with no bits would read back as archive, so that fails.
  auto store = [&]() -> int {
    if (lsetxattr(host.c_str(), kAttrName, value.data(), value.size(), 0) == 0) return 0;
    int saved = errno;
    // Without extended attributes only what the name and the kind already say holds.
    int plain = (dot_name ? ATTR_HIDDEN : 0) | (is_dir ? 0 : ATTR_ARCHIVE);
    // Read-only is left out of the comparison because the permission bits can express it.
    if ((wanted & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE)) == plain &&
        (saved == ENOTSUP || saved == EPERM)) {
      return 0;
    }
    errno = saved;
    return -1;
  };
  // Writing a user attribute needs write permission. The record is therefore stored before the
  // write bits are taken away, and in the other branch after they are given back.
  if ((wanted & ATTR_READONLY) != 0) {
    if (store() != 0) return fail_errno();
    // Clears the three write bits and keeps the rest: 0644 becomes 0444. A directory keeps its
    // permissions and is read-only in its record alone.
    if (!is_dir && chmod(host.c_str(), st.st_mode & 07555) != 0) return fail_errno();
  } else {
    // Gives back the owner's write bit alone, so 0444 becomes 0644. A mode that already has some
    // write bit stays as it is.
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
  // Goes through set_attr so that both the permission bits and the record lose read-only, while
  // hidden, system and archive are kept. A directory bit in the value is masked off there.
  return set_attr(path, static_cast<std::uint8_t>(attr & ~ATTR_READONLY));
}

bool PosixPlatform::same_file(const std::string& a, const std::string& b) {
  std::string ha, hb;
  if (resolve(a, ha) != 0 || resolve(b, hb) != 0) return false;
  struct stat sa, sb;
  if (stat(ha.c_str(), &sa) != 0 || stat(hb.c_str(), &sb) != 0) return false;
  // Device and inode together identify a file, so two hard links, or a link and its target, count
  // as the same. If either path cannot be reached the answer is false.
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
    // The flag was needed only for opening; later reads go without it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    struct stat st;
    // This test must come before the open below, because O_TRUNC empties an existing file at once.
    if (lstat(host.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return fail(ERR_ACCES);
      if ((attributes_of(host, st) & ATTR_READONLY) != 0) {
        return fail(ERR_ACCES);
      }
    }
    // A fifo without a reader fails here with ENXIO instead of blocking. A new file gets 0666 less
    // the umask.
    fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return fail_errno();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  sys_error = ERR_NONE;
  return fd;
}

// May return fewer bytes than asked; 0 means end of file. Calls interrupted by a signal are
// repeated.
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
    // A full disk is reported as a short count, not as -1: if 600 of 1000 bytes fit, the result is
    // 600 with ERR_NOSPC, and 0 if none did. Another error gives -1 only when nothing has been
    // written yet, so callers must compare the count with the size.
    if (done == 0 && n < 0 && errno != ENOSPC && errno != EDQUOT) return fail_errno();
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
  pack_host_time(st.st_mtime, time, date);
  sys_error = ERR_NONE;
  return 0;
}

int PosixPlatform::set_stamp(int handle, DosTime time, DosDate date) {
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time unchanged; only the modification time is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = unpack_host_time(time, date);
  times[1].tv_nsec = 0;
  if (futimens(handle, times) != 0) return fail_errno();
  sys_error = ERR_NONE;
  return 0;
}

std::uint32_t PosixPlatform::free_memory() {
  unsigned long long kib = 0;
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
    }
    std::fclose(f);
  }
  unsigned long long bytes = kib * 1024ULL;
  // kib is still 0 when /proc/meminfo cannot be read or has no such line; the free physical pages
  // are then used instead.
  if (kib == 0) {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    bytes = pages > 0 && page > 0 ? static_cast<unsigned long long>(pages) * page : 0;
  }
  // The result has 32 bits, so larger amounts are capped: 8 GiB is reported as 0xFFFFFFFF rather
  // than wrapping round to 0.
  return bytes > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

// Adds one block to the buffer and returns 0, or -1 at the end of input. A read error counts as
// the end, and after either one no further read is made here.
int PosixPlatform::fill_input() {
  if (input_end_) return -1;
  char block[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
    if (n > 0) {
      // Drops the bytes already handed out, so the buffer does not grow with the whole input;
      // unread bytes stay in front of the new block.
      input_.erase(0, input_pos_);
      input_pos_ = 0;
      input_.append(block, static_cast<std::size_t>(n));
      return 0;
    }
    if (n < 0 && errno == EINTR) continue;
    input_end_ = true;
    return -1;
  }
}

int PosixPlatform::read_key() {
  // Bytes that read_line has read ahead come first, or keys would arrive out of order. The cast
  // keeps byte 0xE9 as 233, distinct from the -1 for end of input.
  if (input_pos_ < input_.size()) return static_cast<unsigned char>(input_[input_pos_++]);
  if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
    termios raw = saved_terminal;
    // Without ICANON a key arrives before Enter is pressed. ISIG is left alone, so the interrupt
    // key still raises its signal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    struct sigaction old_int, old_term, old_hup;
    // The handlers and the terminal_raw flag are in place before the terminal changes, so no
    // moment is left in which a signal would end the program with echo off.
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    sigaction(SIGHUP, &action, &old_hup);
    terminal_raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    unsigned char key = 0;
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, &key, 1);
    } while (n < 0 && errno == EINTR);
    // Restored before the old handlers return, for the same reason in reverse.
    restore_terminal();
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    return n == 1 ? key : -1;
  }
  if (fill_input() != 0) return -1;
  return static_cast<unsigned char>(input_[input_pos_++]);
}

bool PosixPlatform::is_device(int handle) {
  struct stat st;
  // Character devices include terminals and also /dev/null, unlike is_terminal.
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

int PosixPlatform::put_stream(int stream, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(stream, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A closed pipe is the one failure reported, so that the caller can stop producing output.
    if (n < 0 && errno == EPIPE) return -1;
    return 0;  // other failures to write a stream are ignored
  }
  return 0;
}

int PosixPlatform::read_line(std::string& line) {
  line.clear();
  for (;;) {
    std::size_t end = input_.find('\n', input_pos_);
    if (end != std::string::npos) {
      line.append(input_, input_pos_, end - input_pos_);
      input_pos_ = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return 0;
    }
    // The incomplete line moves to `line` and the buffer counts as used up, so the next fill may
    // drop it. With "ab" and then "c\r\nd" arriving, the result is "abc" and "d" stays for the
    // next call.
    line.append(input_, input_pos_, std::string::npos);
    input_pos_ = input_.size();
    if (fill_input() != 0) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A last line without a newline is still returned with 0; -1 comes when nothing is left.
      return line.empty() ? -1 : 0;
    }
  }
}

std::string PosixPlatform::command_path(const std::string& path) {
  std::string host;
  // A path that cannot be resolved is handed back as it was given.
  if (resolve(path, host) != 0) return path;
  return host;
}

// The command inherits the process's working directory, which chdir keeps on the current drive's
// directory. The return value says only that a child was started and waited for; its exit status
// is not passed on.
int PosixPlatform::run_command(const std::string& line) {
  const char* comspec = std::getenv("COMSPEC");
  std::string shell = comspec != nullptr && comspec[0] != '\0' ? comspec : "/bin/sh";
  pid_t pid = fork();
  if (pid < 0) return fail_errno();
  if (pid == 0) {
    execl(shell.c_str(), shell.c_str(), "-c", line.c_str(), static_cast<char*>(nullptr));
    // _exit leaves out the exit handlers and the flushing of stdio buffers copied from the parent,
    // which would otherwise write their contents twice. 127 is the shell's usual status for a
    // command that could not be run.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace

// The object is static, so callers must not delete it, and a second call sets the same object up
// again. The pointer is returned even after a failure: a non-empty `problem` is the sign that the
// platform must not be used.
Platform* host_platform(std::string& problem) {
  static PosixPlatform platform;
  problem.clear();
  platform.setup(problem);
  return &platform;
}
