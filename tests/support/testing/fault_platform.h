// A platform that forwards every operation to another one (a host over real folders, or
// the in-memory machine) and fails on cue: one operation on one path fails with an
// error, writes to a path fail after N bytes, a rename fails with ERR_XDEV
// (fail_on(FaultOp::rename, path, ERR_XDEV)). Tests plan faults here only: neither a
// host nor the in-memory machine has a fault plan of its own.
//
// The path an operation is matched by is the full DOS path of its entry: for a directory
// handle and a name, the handle's directory and the name; for read, write and close, the
// file the handle was opened on (a new file by its name meanwhile, "PWn.TMP" on the
// in-memory machine, or its directory and "*" while it has none); for copy_stamp, the file that
// takes the stamp; for a search, the directory searched; for create_temp, the directory the new
// file goes in; for place_temp, the target, and a close fault of the new file fails it too; for
// run_command, the command line. Paths are compared without regard to case. The
// wrapper keeps the paths of the handles it gave out, so it serves one thread at a time
// (under LockedPlatform, several).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// The operations that a test can make fail.
enum class FaultOp {
  find,
  open_dir,
  open,
  read,
  write,
  close,
  copy_stamp,
  mkdir,
  rmdir,
  remove,
  rename,
  set_attr,
  chdir,
  create_temp,
  place_temp,
  run_command,
};

class FaultPlatform : public PlatformWrapper {
 public:
  explicit FaultPlatform(Platform& base) : PlatformWrapper(base) {}

  // Makes `op` fail with `error` on the entry at `path`: a DOS path, made full against
  // the current directories as the fault is planned; for run_command, the command line.
  void fail_on(FaultOp op, const std::string& path, int error);
  // Writes to the file at `path` take `bytes` more in all, then fail with `error`: a short
  // count with ERR_NOSPC, -1 with any other error (the bytes up to the bound are written).
  void fail_after_bytes(const std::string& path, std::uint64_t bytes, int error = ERR_NOSPC);
  // Every read of standard input (a line or a key) fails with `error` from now on.
  void fail_input(int error) { input_error_ = error; }

  int open_dir(int dir, const std::string& name) override;
  int close_dir(int handle) override;
  // The new handle stands for the same directory as `dir`.
  int adopt_dir(int owner, int dir) override;
  int find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                 FindWanted wanted) override;
  // A search of the directory: fails as find_first does on it.
  int read_dir(int dir, FindWanted wanted, bool first, DirListing& out) override;
  int reader_threads() override { return 1; }
  int chdir(const std::string& path) override;
  int mkdir(int dir, const std::string& name, int like, int up) override;
  int rmdir(int dir, const std::string& name) override;
  int remove(int dir, const std::string& name) override;
  int rename(int dir, const std::string& name, int to_dir, const std::string& to,
             FileId& moved) override;
  int rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                  FileId& moved) override;
  // Clearing the read-only bit is a change of attributes, and fails with them.
  int set_attr(int dir, const std::string& name, std::uint8_t attr) override;
  int make_writable(int dir, const std::string& name) override;
  int open(int dir, const std::string& name, std::uint64_t& size) override;
  long read(int handle, char* buffer, std::size_t size) override;
  long write(int handle, const char* data, std::size_t size) override;
  int close(int handle) override;
  int copy_stamp(int from, int to) override;
  // Copies go through read and write, where the faults are.
  long copy_data(int, int, std::size_t) override {
    sys_error = ERR_NOTSUP;
    return -1;
  }
  int create_temp(int dir, const std::string& name, int like, TempFile& temp) override;
  int place_temp(TempFile& temp, FileId& placed) override;
  void discard_temp(TempFile& temp) override;
  // Faulted as an open of the file.
  int open_in_place(int dir, const std::string& name, TempFile& temp) override;
  int run_command(const std::string& line, int& status) override;
  // Threads are made while `threads_left` allows (from any thread), then refused with
  // ERR_NOMEM as a host at its limit refuses them.
  void limit_threads(int threads) { threads_left_.store(threads); }
  int start_thread(std::thread& thread, std::function<void()> body) override;
  int read_line(std::string& line, std::size_t limit) override;
  int read_key() override;

 private:
  struct Fault {
    FaultOp op;
    std::string path;
    int error;
  };
  struct Limit {
    std::uint64_t bytes;
    int error;
  };

  // The full DOS path of `path` ("C:\A\B", "C:\" for a root), as the base platform reads
  // it; the text itself when it names no drive that parses.
  std::string full_path(const std::string& path);
  // The full DOS path of the entry that (dir, name) gives.
  std::string entry_path(int dir, const std::string& name);
  // True, with sys_error set to the planned error, when `op` on `path` is to fail.
  bool faulted(FaultOp op, std::string_view path) const;

  std::vector<Fault> faults_;
  std::map<std::string, Limit> limits_;  // by folded full path
  std::map<int, std::string> dirs_;      // directory handles given out, by full DOS path
  std::map<int, std::string> files_;     // file handles given out, by full DOS path
  std::atomic<int> threads_left_{1 << 30};
  int input_error_ = 0;  // what reading standard input fails with
};
