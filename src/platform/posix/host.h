// The platform on Linux and other POSIX hosts, shared by its files: a drive is a host
// directory (the variables PATHWREN_DRIVE_A to _Z, drive C the host's root when none is
// set); DOS paths are resolved one component at a time without regard to case;
// attributes come from the permission bits and user.DOSATTRIB; dates are local time.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/dos_path.h"
#include "platform/platform.h"

namespace posix {

// The program's error number for a host errno.
int map_errno(int e);
// Sets sys_error from errno, or to `code`, and gives -1.
int fail_errno();
int fail(int code);

// Puts the terminal back as it was before a key was read without echo.
void restore_terminal();
// Keeps the place of each standard stream that is closed, before anything is opened,
// so that no file the program opens becomes one: the stream then fails as closed.
void hold_closed_streams();
// Installs the handlers of the interruptions (SIGINT, SIGTERM, SIGHUP, SIGQUIT) on the
// calling thread, the walking one, and ignores SIGXFSZ, so that a write past the
// file-size limit fails with its reason. The handler only notes the first interruption
// (interrupted), which the run takes at its next step; a second one ends the run at once.
// Either way the terminal is restored and the unfinished temporary files are removed
// before the signal takes its course.
void install_interrupt_handlers();
// True when an interruption came. Async-signal-safe.
bool interrupted();
// Restores the terminal, removes the unfinished temporary files and ends the process by
// the signal of the interruption: for the walking thread, once the run has written out
// what it did.
[[noreturn]] void end_interrupted();
// Where the walking thread waits for input or for a command, with nothing of the run's
// left to write out: when an interruption came, ends the run (end_interrupted).
// Otherwise nothing.
void take_interruption();
// The signal of an interruption that came and is not taken yet, 0 for none;
// `from_process` tells whether a process sent it (the terminal sends its own to every
// process of its foreground group).
int pending_interruption(bool* from_process = nullptr);
// Notes the temporary file `name` of the directory `dir_fd` that an interruption
// removes: a slot of its own, or -1 when every slot is taken. Lock-free, on any thread.
int note_unfinished_temp(int dir_fd, const char* name);
// Forgets the temporary file of slot `slot` once it has been placed or removed.
void forget_unfinished_temp(int slot);

// True for a plain file with holes: fewer blocks than its length needs.
bool has_holes(const struct stat& st);
// sys_copy_data for the file with holes `st` open as `from`: up to `size` bytes of the run
// of data at its position, up to the next hole; or, at a hole, that hole stepped over in
// both files (a hole at the end gives `to` its length), which counts as copied.
long copy_sparse(int from, int to, std::size_t size, const struct stat& st);

struct StoredPath;

// The extended attribute that marks a temporary file as one that a run made itself, set
// before the file holds any data and taken off once it is in place under its own name.
extern const char kTempMark[];
// True for an entry `name` of the directory `dir_fd` that is a run's own temporary file:
// a temporary file's name and the mark. A name alone is a user's file like any other.
bool is_own_temp(int dir_fd, const char* name, StoredPath& buffers);
// Removes the temporary file `name` of the directory `dir_fd`, marked as a run's own,
// when the run that made it has ended (its lock is free).
void remove_if_left(int dir_fd, const char* name);

// "/proc/thread-self/fd/N/" for a descriptor of the calling thread: a path to the very
// directory the descriptor is open on, for the calls that take no descriptor (extended
// attributes, the folder's path where it is now).
std::string fd_path(int fd);

// The path buffers that reach entries' stored attributes through /proc when the kernel
// cannot read them relative to a descriptor; every reader has its own.
struct StoredPath {
  int fd = -1;       // the directory that `dir` names
  std::string dir;   // fd_path(fd)
  std::string path;  // `dir` and an entry's name
};

// The extended attribute `attr` of entry `name` of directory `fd`, or with `attr` null the
// list of its names, never following a link and with no descriptor of the entry itself:
// its length, or -1 with errno.
ssize_t entry_xattr(int fd, const char* name, const char* attr, char* value, std::size_t size,
                    StoredPath& buffers);

struct PosixFind : FindState {
  DIR* dir = nullptr;
  int fd = -1;           // the directory searched
  bool owns_fd = false;  // opened by the search itself (a search by path)
  std::string pattern;   // the last component of the pattern
  std::uint8_t mask = 0;
  bool details = true;
  bool attributes = false;
  int dots_left = 0;  // "." and ".." still to give, before the directory's own entries
  StoredPath stored;
  ~PosixFind() override;
};

class PosixPlatform : public Platform {
 public:
  std::string setup(std::string& problem);

  int open_dir(int dir, const std::string& name) override;
  int close_dir(int handle) override;
  int find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                 FindWanted wanted) override;
  int find_next(FindRecord& rec) override;
  int read_dir(int dir, FindWanted wanted, bool first, DirListing& out) override;
  int reader_threads() override;
  void reader_begins() override;
  int reader_token() override;
  int adopt_dir(int owner, int dir) override;
  int handles_allowed() override;
  bool host_path_elsewhere(int drive, const std::string& host_path, std::string& root) override;
  int get_drive() override { return current_drive_; }
  int get_cwd(int drive, std::string& out) override;
  void get_date(int& year, int& month, int& day) override;
  int chdir(const std::string& path) override;
  int mkdir(int dir, const std::string& name, int like, int up) override;
  int rmdir(int dir, const std::string& name) override;
  int remove(int dir, const std::string& name) override;
  bool exists(const std::string& path) override;
  int rename(int dir, const std::string& name, int to_dir, const std::string& to,
             FileId& moved) override;
  int rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                  FileId& moved) override;
  int set_attr(int dir, const std::string& name, std::uint8_t attr) override;
  int make_writable(int dir, const std::string& name) override;
  int file_id(int dir, const std::string& name, FileId& id) override;
  int open(int dir, const std::string& name, std::uint64_t& size) override;
  int create_temp(int dir, const std::string& name, int like, TempFile& temp) override;
  int take_place_of(TempFile& temp) override;
  int copy_attributes(int dir, const std::string& name, TempFile& temp) override;
  int place_temp(TempFile& temp, FileId& placed) override;
  void discard_temp(TempFile& temp) override;
  int open_in_place(int dir, const std::string& name, TempFile& temp) override;
  int copy_link(int dir, const std::string& name, int to_dir, const std::string& to, bool replace,
                bool keep_stamp, FileId& placed) override;
  long copy_data(int from, int to, std::size_t size) override;
  std::uint64_t free_space(int dir) override;
  long read(int handle, char* buffer, std::size_t size) override;
  long write(int handle, const char* data, std::size_t size) override;
  int close(int handle) override;
  int copy_stamp(int from, int to) override;
  int open_file_version(int handle, FileVersion& version) override;
  int file_version(int dir, const std::string& name, FileVersion& version) override;
  std::uint32_t free_memory() override;
  std::string host_error_text(int host_code) override;
  int read_key() override;
  bool is_device(int handle) override;
  bool is_terminal(int handle) override { return isatty(handle) == 1; }
  int put_stream(int stream, const char* data, std::size_t size) override;
  int read_line(std::string& line, std::size_t limit) override;
  std::string command_path(int dir, const std::string& name, const std::string& dos_path) override;
  Interpreter command_interpreter() override { return Interpreter::posix_shell; }
  int run_command(const std::string& line, int& status) override;
  bool interrupted() override { return posix::interrupted(); }
  [[noreturn]] void end_interrupted() override { posix::end_interrupted(); }
  [[noreturn]] void exit(int status) override {
    restore_terminal();
    std::exit(status);
  }

 private:
  // Resolves a DOS path to a host path. Fails with ERR_NODRIVE for a drive without a
  // root; a missing component is kept as typed, so `host` names where it would be.
  int resolve(const std::string& path, std::string& host, DosPath* parsed = nullptr);
  // A DOS path as the directory that holds its last component, opened (through links, as
  // typed), and the host's name of that component: the exact name when it exists,
  // otherwise the first entry equal to it without regard to case, otherwise as typed.
  // Fails with ERR_NOENT for a root, a missing directory or a name holding wildcards.
  //
  // With `entry`, what is known of the last component on the way: with `entry->name`
  // off its name is taken as typed and never looked up (for a name about to be made
  // beside it); otherwise `entry->exists` tells whether it is there, `entry->st` its
  // lstat, so that the caller need not look again.
  struct EntryLookup {
    bool name = true;
    bool exists = false;
    struct stat st {};
  };
  int open_parent(const std::string& path, int& fd, std::string& name,
                  EntryLookup* entry = nullptr);
  // Calls `op(fd, name)` on the entry that (dir, name) gives; a path is opened for it.
  template <typename Op>
  int at_entry(int dir, const std::string& name, Op op);
  // The attribute byte of entry `name` of directory `fd`, whose lstat is `st`; -1 with
  // errno when its stored value cannot be read (which then never counts as none stored:
  // the entry is not removed, replaced or changed).
  static int attributes_of(int fd, const char* name, const struct stat& st, StoredPath& buffers);
  // The same for a listing: where the stored value cannot be read, what the kind, the
  // permission bits and the name give.
  static int listed_attributes(int fd, const char* name, const struct stat& st,
                               StoredPath& buffers);
  static int attributes_of(int fd, const std::string& name, const struct stat& st) {
    StoredPath buffers;
    return attributes_of(fd, name.c_str(), st, buffers);
  }
  // The stored user.DOSATTRIB value of entry `name` of directory `fd`, never following a
  // link: its length, or -1 with errno.
  static ssize_t read_stored(int fd, const char* name, char* value, std::size_t size,
                             StoredPath& buffers);
  // The attribute byte, size, date and time of entry `name` (of kind `type`, a dirent's
  // d_type) of directory `fd`, as far as `wanted` asks; without details or attributes,
  // the attributes that the name and the kind give. -1 with errno when the entry cannot
  // be looked at (it went away).
  static int entry_fields(int fd, const char* name, unsigned char type, FindWanted wanted,
                          StoredPath& buffers, DirRecord& rec);
  int fill_record(PosixFind& find, const char* name, unsigned char type, FindRecord& rec);
  int set_attr_in(int fd, const std::string& name, std::uint8_t attr);
  // 0 when the entry that (dir, name) gives is on the drive of `to` (a name in the
  // directory of the handle `to_dir`, or a DOS path), or either drive is not known; -1
  // with ERR_XDEV when it is on another, or when `to` names none.
  int on_drive_of(int dir, const std::string& name, int to_dir, const std::string& to);
  // sys_rename, or with `replace` sys_rename_over.
  int rename_entry(int dir, const std::string& name, int to_dir, const std::string& to,
                   bool replace, FileId& moved);
  // The checks of sys_take_place_of on the entry `name` of the directory `dir`, whose
  // lstat `st` gets: 1 when nothing is there, 0 when a plain file that may be replaced
  // is, -1 with the reason otherwise.
  int may_replace(int dir, const std::string& name, struct stat& st);
  // sys_place_temp for a file written over in place: closes it and gives its identity.
  int place_in_place(TempFile& temp, FileId& placed);
  int fill_input();
  // The host's available memory, read from /proc/meminfo, capped at 4 GiB.
  static std::uint32_t read_free_memory();
  // True when the directory is the current directory of some drive.
  bool is_current_dir(const struct stat& st) const;
  bool is_drive_root(const struct stat& st) const;
  // Records the current directory of drive `d` from the host directory `host`.
  void note_cwd(int d, const std::string& host);

  std::string roots_[26];  // host directory of each drive's root, "" for none
  std::string cwds_[26];   // each drive's current directory, as sys_get_cwd gives it
  std::vector<std::string> cwd_parts_[26];  // the same, in host components
  FileId root_ids_[26];
  // Read by removals on the walk's threads while the walking thread may change them.
  FileId cwd_ids_[26];
  mutable std::mutex cwd_ids_lock_;
  int current_drive_ = 2;
  // Resolved directories by their DOS spelling, so that acting on the entries of one
  // directory never re-reads the directories above it. Exact: cleared by every change
  // of the tree's names, and bounded. Looked up and filled by the one thread that
  // resolves paths; cleared by any, as removals on the walk's threads do.
  class ResolvedDirs {
   public:
    const std::string* find(const std::string& key) {
      catch_up();
      auto hit = map_.find(key);
      return hit != map_.end() ? &hit->second : nullptr;
    }
    void put(const std::string& key, const std::string& host) {
      catch_up();
      if (map_.size() >= kMost) map_.clear();
      map_[key] = host;
    }
    void clear() { changes_.fetch_add(1, std::memory_order_release); }

   private:
    static constexpr std::size_t kMost = 4096;
    void catch_up() {
      unsigned now = changes_.load(std::memory_order_acquire);
      if (now == seen_) return;
      map_.clear();
      seen_ = now;
    }
    std::unordered_map<std::string, std::string> map_;
    std::atomic<unsigned> changes_{0};
    unsigned seen_ = 0;
  } dir_cache_;
  // The host's name in directory `fd` for the DOS name `name`: the exact name when it
  // exists, otherwise the first showable entry equal to it without regard to case;
  // empty for none. With `found`, the entry's lstat when there is one.
  std::string find_host_name(int fd, const std::string& name, struct stat* found = nullptr);
  // Keeps the memo of names in step with a change that the program itself made in the
  // directory `fd`: `made` now exists, `gone` no longer does (either may be empty).
  void note_names(int fd, const std::string& made, const std::string& gone);
  // The names of the directory last searched for a name that it does not hold exactly,
  // by their folded spelling, while its last-write time stays what it was: copying many
  // files into one directory reads it once, not once a file. A change within the same
  // tick of the host's clock may go unseen; every name found is checked where it is used.
  struct NameMemo {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec mtime{};
    std::unordered_map<std::string, std::string> folded;
  } names_;
  std::string input_;  // bytes of standard input read ahead
  std::size_t input_pos_ = 0;
  bool input_end_ = false;
  int input_error_ = ERR_NONE;  // why the input ended: 0 at its clean end
  // The drive of each directory handle that open_dir gave, for renames through it. Walk
  // threads open and close directories at once: handles below kDirDriveSlots have a slot
  // of their own, taken without a lock; the rare others are kept under one.
  static constexpr int kDirDriveSlots = 1 << 13;
  std::unique_ptr<std::atomic<signed char>[]> dir_drive_slots_ {
    new std::atomic<signed char>[ kDirDriveSlots ]()
  };
  std::unordered_map<int, int> dir_drives_;
  std::mutex dir_drives_lock_;
  // Reader threads keep tables of descriptors of their own, the table each thread shares
  // with the others being a lock that every open and close takes: decided once, by
  // reader_threads, where the host can hand a descriptor from one table to another.
  std::atomic<bool> private_tables_{false};
  void set_dir_drive(int handle, int drive);
  // The drive of a directory handle that open_dir gave, or -1.
  int dir_drive(int handle);
};

template <typename Op>
int PosixPlatform::at_entry(int dir, const std::string& name, Op op) {
  if (dir != BY_PATH) return op(dir, name);
  int fd;
  std::string host_name;
  if (open_parent(name, fd, host_name) != 0) return -1;
  int result = op(fd, host_name);
  int saved = sys_error;
  ::close(fd);
  sys_error = saved;
  return result;
}

}  // namespace posix
