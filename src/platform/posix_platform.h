// The platform on Linux and other POSIX hosts, shared by its files: a drive is a host
// directory (the variables PATHWREN_DRIVE_A to _Z, drive C the host's root when none is
// set); DOS paths are resolved one component at a time without regard to case;
// attributes come from the permission bits and user.DOSATTRIB; dates are local time.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/dos_path.h"
#include "platform/platform.h"

namespace posix {

// The program's error number for a host errno.
int map_errno(int e);
// Sets sys_error from errno, or to `code`, and gives -1.
int fail_errno();
int fail(int code);

// The full DOS path of the first `count` components: "c:\\work\\src", "c:" for none.
std::string absolute_key(const DosPath& dp, std::size_t count);

// Puts the terminal back as it was before a key was read without echo.
void restore_terminal();

struct PosixFind : FindState {
  DIR* dir = nullptr;
  std::string host_dir;   // host directory being read, ending in '/'
  std::string dos_dir;    // DOS path of that directory as asked, ending in '\\'
  std::string pattern;    // the last component of the pattern
  std::string entry_host; // host path of the entry just read, reused for every entry
  std::uint8_t mask = 0;
  bool details = true;
  bool at_root = false;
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
  int read_line(std::string& line, std::size_t limit) override;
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
  Found found_[8];
  int found_next_ = 0;
  std::string input_;       // bytes of standard input read ahead
  std::size_t input_pos_ = 0;
  bool input_end_ = false;
};

}  // namespace posix
