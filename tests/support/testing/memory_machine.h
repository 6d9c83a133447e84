// An in-memory DOS machine for the tests: drives with their own current directories,
// entries in creation order with upper-case names, attribute bytes, stamps, contents,
// a clock, free memory, a heap budget, a disk capacity, queued keystrokes, COMSPEC and
// a log of what was made, removed, renamed and run. Failures of one operation on one
// path are planned on a FaultPlatform over the machine.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

struct MemNode {
  std::string name;
  std::uint8_t attr = 0;
  DosTime time = 0;
  DosDate date = 0;
  std::string data;
  MemNode* parent = nullptr;
  std::vector<std::unique_ptr<MemNode>> children;  // creation order
  bool unfinished = false;  // a new file not yet placed: no search or read gives it
  // Names in the directory that a host holds and the DOS view cannot show: a directory
  // read passes over this many.
  std::size_t unshowable = 0;
  bool is_dir() const { return (attr & ATTR_DIRECTORY) != 0; }
};

// What the machine's exit throws, so that a test sees the status of a run that ends.
struct MachineExit {
  int status;
};

class MemoryMachine : public Platform {
 public:
  // Drive C exists, is current and at its root; the date is 13 June 1990, 12:00:00.
  MemoryMachine();

  // Seeding. Paths are full DOS paths; missing directories above are made.
  void add_drive(char letter, const std::string& volume_label = "");
  MemNode* add_dir(const std::string& path, std::uint8_t attr = ATTR_DIRECTORY);
  MemNode* add_file(const std::string& path, const std::string& data = "",
                    std::uint8_t attr = ATTR_ARCHIVE, DosDate date = 0x14CD, DosTime time = 0x6000);
  void set_cwd(char drive, const std::string& dir);  // dir without drive, e.g. "WORK\\SRC"
  void set_current_drive(char drive);
  MemNode* find_node(const std::string& path);
  // Every entry, one a line, indented by depth: "NAME attr=0x20 size=3" (for a failing test).
  std::string tree() const;
  // Directory handles given and not yet closed.
  std::size_t open_dirs() const { return dirs_.size(); }

  int year = 1990, month = 6, day = 13;
  int hour = 12, minute = 0, second = 0;
  int tick_seconds = 0;  // the clock moves on by this much at every stamp it gives, the
                         // date too past midnight
  std::uint32_t free_bytes = 500000;
  std::size_t heap_budget = std::numeric_limits<std::size_t>::max();
  std::size_t heap_used = 0;
  std::uint64_t disk_free = std::numeric_limits<std::uint64_t>::max();
  // Directory handles that may be open at once (sys_handles_allowed): one more fails
  // with ERR_MFILE.
  int dir_handles_allowed = 1 << 20;
  std::deque<int> keys;
  std::string stdin_text;
  bool stdin_is_device = false;
  bool stdout_is_terminal = false;
  bool stdin_is_terminal = false;  // keys typed, not piped
  std::string comspec = "C:\\COMMAND.COM";
  Interpreter interpreter = Interpreter::command_com;  // whose quoting inserted texts take
  std::vector<std::string> commands;                   // lines run
  int command_status = 0;                              // the exit status every command gives
  std::vector<std::string> log;  // "mkdir X", "rmdir X", "delete X", "rename X Y", ...
  std::string out, err;          // the two streams
  std::string transcript;        // both streams as written, in order
  int stdout_writes = 0;         // writes that reached standard output
  // What writing standard output gives when it is not 0: -1 as a closed pipe, or an
  // error number (ERR_NOSPC) as a failed write; nothing then reaches `out`.
  int stdout_error = 0;

  int open_dir(int dir, const std::string& name) override;
  int handles_allowed() override { return dir_handles_allowed; }
  int close_dir(int handle) override;
  // A second handle to the directory of handle `dir`, for a thread that walks beside
  // another (LockedPlatform lets several).
  int adopt_dir(int owner, int dir) override;
  int find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                 FindWanted wanted) override;
  int find_next(FindRecord& rec) override;
  // One thread only: the machine's tables are not guarded.
  int get_drive() override { return current_drive_; }
  int get_cwd(int drive, std::string& dir) override;
  void get_date(int& y, int& m, int& d) override {
    y = year;
    m = month;
    d = day;
  }
  int chdir(const std::string& path) override;
  int mkdir(int dir, const std::string& name, int like, int up) override;
  int rmdir(int dir, const std::string& name) override;
  int remove(int dir, const std::string& name) override;
  bool exists(const std::string& path) override { return lookup(path) != nullptr; }
  int rename(int dir, const std::string& name, int to_dir, const std::string& to,
             FileId& moved) override;
  int rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                  FileId& moved) override;
  int set_attr(int dir, const std::string& name, std::uint8_t attr) override;
  int make_writable(int dir, const std::string& name) override;
  int file_id(int dir, const std::string& name, FileId& id) override;
  int open(int dir, const std::string& name, std::uint64_t& size) override;
  // A new file is named "PWn.TMP" in its directory until it is placed.
  int create_temp(int dir, const std::string& name, int like, TempFile& temp) override;
  int take_place_of(TempFile& temp) override;
  int copy_attributes(int dir, const std::string& name, TempFile& temp) override;
  int place_temp(TempFile& temp, FileId& placed) override;
  void discard_temp(TempFile& temp) override;
  int open_in_place(int dir, const std::string& name, TempFile& temp) override;
  long read(int handle, char* buffer, std::size_t size) override;
  long write(int handle, const char* data, std::size_t size) override;
  int close(int handle) override;
  int copy_stamp(int from, int to) override;
  int open_file_version(int handle, FileVersion& version) override;
  int file_version(int dir, const std::string& name, FileVersion& version) override;
  std::uint32_t free_memory() override { return free_bytes; }
  bool heap_take(std::size_t bytes) override;
  void heap_release(std::size_t bytes) override;
  int read_key() override;
  bool is_device(int handle) override { return handle == 0 ? stdin_is_device : true; }
  bool is_terminal(int handle) override {
    return handle == 1 ? stdout_is_terminal : handle == 0 && stdin_is_terminal;
  }
  int put_stream(int stream, const char* data, std::size_t size) override;
  int read_line(std::string& line, std::size_t limit) override;
  Interpreter command_interpreter() override { return interpreter; }
  int run_command(const std::string& line, int& status) override;
  [[noreturn]] void exit(int status) override { throw MachineExit{status}; }

 private:
  struct Drive {
    std::unique_ptr<MemNode> root;
    std::string cwd;
  };
  struct OpenFile {
    MemNode* node;
    std::size_t pos;
  };
  // The node a path names, or null (sys_error set) when it or its drive is missing.
  MemNode* lookup(const std::string& path);
  // The directory that would hold the last component of `path`, and that component.
  MemNode* parent_of(const std::string& path, std::string& name);
  // The directory and name that (dir, name) stands for; null with sys_error set when the
  // handle is closed or stale, or the path has no such directory or holds wildcards.
  MemNode* place_of(int dir, const std::string& name, std::string& component);
  static MemNode* child_of(MemNode* dir, const std::string& name);
  // The entry `name` of `parent` as (dir, name) reaches it: by path without regard to
  // case, through a handle by the host's exact name.
  static MemNode* child_at(int dir, MemNode* parent, const std::string& name);
  std::string path_of(const MemNode* node) const;
  MemNode* make_node(MemNode* dir, const std::string& name, std::uint8_t attr);
  void take_clock(MemNode& node);
  void unlink_node(MemNode* node);
  // The directory that `to` of a rename of `node` (in the handle `to_dir`, or a path)
  // names, and the new name; null with ERR_XDEV when it is on another drive.
  MemNode* rename_target(MemNode* node, int to_dir, const std::string& to, std::string& new_name);
  // Moves `node` into `dir` under `name`, last in creation order.
  void move_node(MemNode* node, MemNode* dir, const std::string& name);

  Drive drives_[26];
  std::string cwds_[26];
  int current_drive_ = 2;
  std::map<int, OpenFile> files_;
  std::map<int, MemNode*> dirs_;  // directory handles; null once the directory is gone
  int next_handle_ = 5;
  int temp_counter_ = 0;
  std::size_t stdin_pos_ = 0;
};
