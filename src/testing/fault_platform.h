// A platform that forwards every operation to another one (the real host, in the tests
// on real folders) and fails on cue, with the same faults as the in-memory machine:
// one operation on one path fails with an error, writes to a path fail after N bytes,
// a rename fails with ERR_XDEV (fail_on(FaultOp::rename, path, ERR_XDEV)).
//
// The path an operation is matched by is the full DOS path of its entry: for a directory
// handle and a name, the handle's directory and the name; for read, write, close and
// the stamps, the file the handle was opened on; for a search, the directory searched;
// for create_temp, the directory the temporary file goes in; for commit_temp, the target;
// for run_command, the command line. Paths are compared without regard to case.
#pragma once

#include <map>
#include <string>

#include "platform/platform.h"
#include "testing/fault.h"

class FaultPlatform : public Platform {
 public:
  explicit FaultPlatform(Platform& base) : base_(base) {}

  // `path` a DOS path, made full against the current directories as the fault is planned;
  // for run_command, the command line.
  void fail_on(FaultOp op, const std::string& path, int error) {
    plan_.fail_on(op, op == FaultOp::run_command ? path : full_path(path), error);
  }
  // Writes to the file at `path` take `bytes` more in all, then fail with `error`: a short
  // count with ERR_NOSPC, -1 with any other error (the bytes up to the bound are written).
  void fail_after_bytes(const std::string& path, std::uint64_t bytes, int error = ERR_NOSPC) {
    plan_.fail_after_bytes(full_path(path), bytes, error);
  }

  int open_dir(int dir, const std::string& name) override;
  int close_dir(int handle) override;
  int find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                 FindWanted wanted) override;
  int find_next(FindRecord& rec) override { return base_.find_next(rec); }
  // A search of the directory: fails as find_first does on it.
  int read_dir(int dir, FindWanted wanted, DirListing& out) override;
  int get_drive() override { return base_.get_drive(); }
  int get_cwd(int drive, std::string& out) override { return base_.get_cwd(drive, out); }
  void get_date(int& year, int& month, int& day) override { base_.get_date(year, month, day); }
  int chdir(const std::string& path) override;
  int mkdir(const std::string& path) override;
  int rmdir(int dir, const std::string& name) override;
  int remove(int dir, const std::string& name) override;
  bool exists(const std::string& path) override { return base_.exists(path); }
  int rename(int dir, const std::string& name, const std::string& to) override;
  int rename_over(int dir, const std::string& name, const std::string& to) override;
  int set_attr(int dir, const std::string& name, std::uint8_t attr) override;
  int make_writable(int dir, const std::string& name) override;
  int file_id(int dir, const std::string& name, FileId& id) override {
    return base_.file_id(dir, name, id);
  }
  int open(int dir, const std::string& name, OpenMode mode) override;
  int create_temp(const std::string& beside, std::string& temp_path) override;
  int commit_temp(const std::string& temp_path, const std::string& path) override;
  int take_place_of(int handle, const std::string& path) override {
    return base_.take_place_of(handle, path);
  }
  int copy_attributes(int dir, const std::string& name, int handle) override {
    return base_.copy_attributes(dir, name, handle);
  }
  // Copies go through read and write, where the faults are.
  long copy_data(int, int, std::size_t) override {
    sys_error = ERR_NOTSUP;
    return -1;
  }
  long read(int handle, char* buffer, std::size_t size) override;
  long write(int handle, const char* data, std::size_t size) override;
  int close(int handle) override;
  int get_stamp(int handle, DosTime& time, DosDate& date) override;
  int set_stamp(int handle, DosTime time, DosDate date) override;
  std::uint32_t free_memory() override { return base_.free_memory(); }
  bool heap_take(std::size_t bytes) override { return base_.heap_take(bytes); }
  void heap_release(std::size_t bytes) override { base_.heap_release(bytes); }
  int read_key() override { return base_.read_key(); }
  bool is_device(int handle) override { return base_.is_device(handle); }
  bool is_terminal(int handle) override { return base_.is_terminal(handle); }
  int put_stream(int stream, const char* data, std::size_t size) override {
    return base_.put_stream(stream, data, size);
  }
  int read_line(std::string& line, std::size_t limit) override {
    return base_.read_line(line, limit);
  }
  std::string command_path(int dir, const std::string& name, const std::string& dos_path) override {
    return base_.command_path(dir, name, dos_path);
  }
  Interpreter command_interpreter() override { return base_.command_interpreter(); }
  int run_command(const std::string& line, int& status) override;
  [[noreturn]] void exit(int status) override {
    base_.exit(status);
    __builtin_unreachable();
  }

 private:
  // The full DOS path of `path` ("C:\A\B", "C:\" for a root), as the base platform reads
  // it; the text itself when it names no drive that parses.
  std::string full_path(const std::string& path);
  // The full DOS path of the entry that (dir, name) gives.
  std::string entry_path(int dir, const std::string& name);
  bool faulted(FaultOp op, const std::string& path) { return plan_.faulted(op, path); }

  Platform& base_;
  FaultPlan plan_;
  std::map<int, std::string> dirs_;   // directory handles given out, by full DOS path
  std::map<int, std::string> files_;  // file handles given out, by full DOS path
};
