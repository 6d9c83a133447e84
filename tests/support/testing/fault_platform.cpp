#include "testing/fault_platform.h"

#include <algorithm>

#include "dos/case_fold.h"
#include "dos/dos_path.h"

namespace {

// The directory that holds the entry at a full path ("C:\" for a root's entries and for
// the root itself).
std::string parent_path(const std::string& full) {
  std::size_t cut = full.rfind('\\');
  if (cut == std::string::npos) return full;
  return cut <= 2 ? full.substr(0, 3) : full.substr(0, cut);
}

std::string joined(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

}  // namespace

void FaultPlatform::fail_on(FaultOp op, const std::string& path, int error) {
  faults_.push_back({op, op == FaultOp::run_command ? path : full_path(path), error});
}

void FaultPlatform::fail_after_bytes(const std::string& path, std::uint64_t bytes, int error) {
  limits_[fold_text(full_path(path))] = {bytes, error};
}

bool FaultPlatform::faulted(FaultOp op, std::string_view path) const {
  for (const Fault& f : faults_) {
    if (f.op == op && equal_folded(f.path, path)) {
      sys_error = f.error;
      return true;
    }
  }
  return false;
}

std::string FaultPlatform::full_path(const std::string& path) {
  int saved = sys_error;
  std::string cwds[26];
  for (int d = 0; d < 26; ++d) base().get_cwd(d + 1, cwds[d]);
  DosPath dp;
  std::string full = path;
  if (dos_path_parse(path, base().get_drive(), cwds, dp) == 0) {
    full = std::string(1, static_cast<char>('A' + dp.drive)) + ":";
    for (const std::string& part : dp.parts) full += "\\" + part;
    if (dp.parts.empty()) full += "\\";
  }
  sys_error = saved;
  return full;
}

std::string FaultPlatform::entry_path(int dir, const std::string& name) {
  if (dir == BY_PATH) return full_path(name);
  auto it = dirs_.find(dir);
  return joined(it != dirs_.end() ? it->second : std::string(), name);
}

int FaultPlatform::open_dir(int dir, const std::string& name) {
  std::string path = entry_path(dir, name);
  if (faulted(FaultOp::open_dir, path)) return -1;
  int handle = base().open_dir(dir, name);
  if (handle >= 0) dirs_[handle] = path;
  return handle;
}

int FaultPlatform::adopt_dir(int owner, int dir) {
  int handle = base().adopt_dir(owner, dir);
  auto it = dirs_.find(dir);
  if (handle >= 0 && it != dirs_.end()) dirs_[handle] = it->second;
  return handle;
}

int FaultPlatform::close_dir(int handle) {
  dirs_.erase(handle);
  return base().close_dir(handle);
}

int FaultPlatform::find_first(int dir, const std::string& pattern, std::uint8_t mask,
                              FindRecord& rec, FindWanted wanted) {
  std::string searched;
  if (dir == BY_PATH) {
    searched = parent_path(full_path(pattern));
  } else if (auto it = dirs_.find(dir); it != dirs_.end()) {
    searched = it->second;
  }
  if (faulted(FaultOp::find, searched)) {
    rec.state.reset();
    return -1;
  }
  return base().find_first(dir, pattern, mask, rec, wanted);
}

int FaultPlatform::read_dir(int dir, FindWanted wanted, bool first, DirListing& out) {
  auto it = dirs_.find(dir);
  if (it != dirs_.end() && faulted(FaultOp::find, it->second)) return -1;
  return base().read_dir(dir, wanted, first, out);
}

int FaultPlatform::chdir(const std::string& path) {
  if (faulted(FaultOp::chdir, full_path(path))) return -1;
  return base().chdir(path);
}

int FaultPlatform::mkdir(int dir, const std::string& name, int like, int up) {
  if (faulted(FaultOp::mkdir, entry_path(dir, name))) return -1;
  return base().mkdir(dir, name, like, up);
}

int FaultPlatform::rmdir(int dir, const std::string& name) {
  if (faulted(FaultOp::rmdir, entry_path(dir, name))) return -1;
  return base().rmdir(dir, name);
}

int FaultPlatform::remove(int dir, const std::string& name) {
  if (faulted(FaultOp::remove, entry_path(dir, name))) return -1;
  return base().remove(dir, name);
}

int FaultPlatform::rename(int dir, const std::string& name, int to_dir, const std::string& to,
                          FileId& moved) {
  if (faulted(FaultOp::rename, entry_path(dir, name))) return -1;
  return base().rename(dir, name, to_dir, to, moved);
}

int FaultPlatform::rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                               FileId& moved) {
  if (faulted(FaultOp::rename, entry_path(dir, name))) return -1;
  return base().rename_over(dir, name, to_dir, to, moved);
}

int FaultPlatform::set_attr(int dir, const std::string& name, std::uint8_t attr) {
  if (faulted(FaultOp::set_attr, entry_path(dir, name))) return -1;
  return base().set_attr(dir, name, attr);
}

int FaultPlatform::make_writable(int dir, const std::string& name) {
  if (faulted(FaultOp::set_attr, entry_path(dir, name))) return -1;
  return base().make_writable(dir, name);
}

int FaultPlatform::open(int dir, const std::string& name, std::uint64_t& size) {
  std::string path = entry_path(dir, name);
  if (faulted(FaultOp::open, path)) return -1;
  int handle = base().open(dir, name, size);
  if (handle >= 0) files_[handle] = path;
  return handle;
}

int FaultPlatform::create_temp(int dir, const std::string& name, int like, TempFile& temp) {
  std::string in = entry_path(dir, std::string());
  if (!in.empty() && in.size() > 3 && in.back() == '\\') in.pop_back();
  if (faulted(FaultOp::create_temp, in)) {
    temp = TempFile();
    return -1;
  }
  int handle = base().create_temp(dir, name, like, temp);
  if (handle >= 0) files_[handle] = entry_path(dir, temp.name.empty() ? "*" : temp.name);
  return handle;
}

int FaultPlatform::place_temp(TempFile& temp, FileId& placed) {
  const std::string name = temp.target;
  auto it = files_.find(temp.handle);
  std::string path = it != files_.end() ? it->second : std::string();
  if (it != files_.end()) files_.erase(it);
  // Closing is the first step of placing it.
  if ((!path.empty() && faulted(FaultOp::close, path)) ||
      faulted(FaultOp::place_temp, entry_path(temp.dir, name))) {
    int error = sys_error;
    base().discard_temp(temp);
    sys_error = error;
    return -1;
  }
  return base().place_temp(temp, placed);
}

int FaultPlatform::open_in_place(int dir, const std::string& name, TempFile& temp) {
  std::string path = entry_path(dir, name);
  if (faulted(FaultOp::open, path)) {
    temp = TempFile();
    return -1;
  }
  int handle = base().open_in_place(dir, name, temp);
  if (handle >= 0) files_[handle] = path;
  return handle;
}

void FaultPlatform::discard_temp(TempFile& temp) {
  files_.erase(temp.handle);
  base().discard_temp(temp);
}

long FaultPlatform::read(int handle, char* buffer, std::size_t size) {
  auto it = files_.find(handle);
  if (it != files_.end() && faulted(FaultOp::read, it->second)) return -1;
  return base().read(handle, buffer, size);
}

long FaultPlatform::write(int handle, const char* data, std::size_t size) {
  auto it = files_.find(handle);
  if (it == files_.end()) return base().write(handle, data, size);
  const std::string& path = it->second;
  if (faulted(FaultOp::write, path)) return -1;
  auto limit = limits_.find(fold_text(path));
  if (limit == limits_.end()) return base().write(handle, data, size);
  std::size_t allowed =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, limit->second.bytes));
  // The bytes up to the bound go to the file; the failure comes after them.
  long n = allowed > 0 || size == 0 ? base().write(handle, data, allowed) : 0;
  if (n > 0) limit->second.bytes -= static_cast<std::uint64_t>(n);
  if (allowed == size || n < 0 || static_cast<std::size_t>(n) < allowed) return n;
  sys_error = limit->second.error;
  return sys_error == ERR_NOSPC ? static_cast<long>(allowed) : -1;
}

int FaultPlatform::close(int handle) {
  auto it = files_.find(handle);
  std::string path = it != files_.end() ? it->second : std::string();
  if (it != files_.end()) files_.erase(it);
  int result = base().close(handle);
  if (result != 0) return result;
  return !path.empty() && faulted(FaultOp::close, path) ? -1 : 0;
}

int FaultPlatform::copy_stamp(int from, int to) {
  auto it = files_.find(to);
  if (it != files_.end() && faulted(FaultOp::copy_stamp, it->second)) return -1;
  return base().copy_stamp(from, to);
}

int FaultPlatform::run_command(const std::string& line, int& status) {
  if (faulted(FaultOp::run_command, line)) return -1;
  return base().run_command(line, status);
}

int FaultPlatform::start_thread(std::thread& thread, std::function<void()> body) {
  if (threads_left_.fetch_sub(1) <= 0) {
    sys_error = ERR_NOMEM;
    return -1;
  }
  return PlatformWrapper::start_thread(thread, std::move(body));
}

int FaultPlatform::read_line(std::string& line, std::size_t limit) {
  if (input_error_ == 0) return PlatformWrapper::read_line(line, limit);
  sys_error = input_error_;
  return -1;
}

int FaultPlatform::read_key() {
  if (input_error_ == 0) return PlatformWrapper::read_key();
  sys_error = input_error_;
  return -1;
}
