// Failures that a test injects into a platform, shared by the in-memory machine and the
// wrapper over a real platform: "this operation on this path fails with this error" and
// "writes to this path fail once they have taken N bytes".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dos/case_fold.h"
#include "platform/platform.h"

// The operations that a test can make fail.
enum class FaultOp {
  find,
  open_dir,
  open,
  read,
  write,
  close,
  get_stamp,
  set_stamp,
  mkdir,
  rmdir,
  remove,
  rename,
  set_attr,
  chdir,
  create_temp,
  commit_temp,
  run_command,
};

// The failures planned for one platform. Paths are compared without regard to case;
// the platform hands each operation's path in the same full form the test used.
class FaultPlan {
 public:
  void fail_on(FaultOp op, const std::string& path, int error) {
    faults_.push_back({op, path, error});
  }
  void fail_after_bytes(const std::string& path, std::uint64_t bytes, int error) {
    limits_[fold_text(path)] = {bytes, error};
  }

  // True, with sys_error set to the planned error, when `op` on `path` is to fail.
  bool faulted(FaultOp op, std::string_view path) const {
    for (const Fault& f : faults_) {
      if (f.op == op && equal_folded(f.path, path)) {
        sys_error = f.error;
        return true;
      }
    }
    return false;
  }

  // Bytes that writes to `path` may still take (no bound when it has none), and the
  // error that stops them: `error` is left as it is for a path without a bound.
  std::uint64_t room(std::string_view path, int& error) const {
    auto it = limits_.find(fold_text(path));
    if (it == limits_.end()) return std::numeric_limits<std::uint64_t>::max();
    error = it->second.error;
    return it->second.bytes;
  }
  void wrote(std::string_view path, std::uint64_t bytes) {
    auto it = limits_.find(fold_text(path));
    if (it != limits_.end()) it->second.bytes -= std::min(bytes, it->second.bytes);
  }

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
  std::vector<Fault> faults_;
  std::map<std::string, Limit> limits_;  // by folded path
};

// What a write gives that took `done` of `size` bytes before `error` stopped it: the
// short count with ERR_NOSPC (a full disk), -1 with any other error.
inline long stopped_write(std::size_t done, std::size_t size, int error) {
  if (done == size) {
    sys_error = ERR_NONE;
    return static_cast<long>(done);
  }
  sys_error = error;
  return error == ERR_NOSPC ? static_cast<long>(done) : -1;
}
