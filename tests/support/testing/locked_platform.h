// A platform that lets several threads use another one at once by taking one lock around
// every operation: the in-memory machine, for walks on real threads in the unit tests.
// It reports `threads` reader threads, and hands a directory over as its base does.
#pragma once

#include <mutex>

#include "platform/platform.h"

class LockedPlatform : public PlatformWrapper {
 public:
  LockedPlatform(Platform& base, int threads) : PlatformWrapper(base), threads_(threads) {}

  int reader_threads() override { return threads_; }
  int adopt_dir(int owner, int dir) override {
    Hold hold(lock_);
    return base().adopt_dir(owner, dir);
  }
  int start_thread(std::thread& thread, std::function<void()> body) override {
    return base().start_thread(thread, std::move(body));
  }
  int get_drive() override {
    Hold hold(lock_);
    return base().get_drive();
  }
  int get_cwd(int drive, std::string& out) override {
    Hold hold(lock_);
    return base().get_cwd(drive, out);
  }
  int chdir(const std::string& path) override {
    Hold hold(lock_);
    return base().chdir(path);
  }
  int open_dir(int dir, const std::string& name) override {
    Hold hold(lock_);
    return base().open_dir(dir, name);
  }
  int close_dir(int handle) override {
    Hold hold(lock_);
    return base().close_dir(handle);
  }
  int find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                 FindWanted wanted) override {
    Hold hold(lock_);
    return base().find_first(dir, pattern, mask, rec, wanted);
  }
  int find_next(FindRecord& rec) override {
    Hold hold(lock_);
    return base().find_next(rec);
  }
  int read_dir(int dir, FindWanted wanted, bool first, DirListing& out) override {
    Hold hold(lock_);
    return base().read_dir(dir, wanted, first, out);
  }
  int mkdir(int dir, const std::string& name, int like, int up) override {
    Hold hold(lock_);
    return base().mkdir(dir, name, like, up);
  }
  int rmdir(int dir, const std::string& name) override {
    Hold hold(lock_);
    return base().rmdir(dir, name);
  }
  int remove(int dir, const std::string& name) override {
    Hold hold(lock_);
    return base().remove(dir, name);
  }
  bool exists(const std::string& path) override {
    Hold hold(lock_);
    return base().exists(path);
  }
  int rename(int dir, const std::string& name, int to_dir, const std::string& to,
             FileId& moved) override {
    Hold hold(lock_);
    return base().rename(dir, name, to_dir, to, moved);
  }
  int rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                  FileId& moved) override {
    Hold hold(lock_);
    return base().rename_over(dir, name, to_dir, to, moved);
  }
  int set_attr(int dir, const std::string& name, std::uint8_t attr) override {
    Hold hold(lock_);
    return base().set_attr(dir, name, attr);
  }
  int make_writable(int dir, const std::string& name) override {
    Hold hold(lock_);
    return base().make_writable(dir, name);
  }
  int file_id(int dir, const std::string& name, FileId& id) override {
    Hold hold(lock_);
    return base().file_id(dir, name, id);
  }
  int open(int dir, const std::string& name, std::uint64_t& size) override {
    Hold hold(lock_);
    return base().open(dir, name, size);
  }
  long read(int handle, char* buffer, std::size_t size) override {
    Hold hold(lock_);
    return base().read(handle, buffer, size);
  }
  long write(int handle, const char* data, std::size_t size) override {
    Hold hold(lock_);
    return base().write(handle, data, size);
  }
  int close(int handle) override {
    Hold hold(lock_);
    return base().close(handle);
  }
  int copy_stamp(int from, int to) override {
    Hold hold(lock_);
    return base().copy_stamp(from, to);
  }
  std::uint64_t free_space(int dir) override {
    Hold hold(lock_);
    return base().free_space(dir);
  }
  long copy_data(int from, int to, std::size_t size) override {
    Hold hold(lock_);
    return base().copy_data(from, to, size);
  }
  int create_temp(int dir, const std::string& name, int like, TempFile& temp) override {
    Hold hold(lock_);
    return base().create_temp(dir, name, like, temp);
  }
  int take_place_of(TempFile& temp) override {
    Hold hold(lock_);
    return base().take_place_of(temp);
  }
  int copy_attributes(int dir, const std::string& name, TempFile& temp) override {
    Hold hold(lock_);
    return base().copy_attributes(dir, name, temp);
  }
  int place_temp(TempFile& temp, FileId& placed) override {
    Hold hold(lock_);
    return base().place_temp(temp, placed);
  }
  void discard_temp(TempFile& temp) override {
    Hold hold(lock_);
    base().discard_temp(temp);
  }
  int copy_link(int dir, const std::string& name, int to_dir, const std::string& to, bool replace,
                bool keep_stamp, FileId& placed) override {
    Hold hold(lock_);
    return base().copy_link(dir, name, to_dir, to, replace, keep_stamp, placed);
  }
  int put_stream(int stream, const char* data, std::size_t size) override {
    Hold hold(lock_);
    return base().put_stream(stream, data, size);
  }
  int read_line(std::string& line, std::size_t limit) override {
    Hold hold(lock_);
    return base().read_line(line, limit);
  }
  int read_key() override {
    Hold hold(lock_);
    return base().read_key();
  }
  bool is_device(int handle) override {
    Hold hold(lock_);
    return base().is_device(handle);
  }
  bool is_terminal(int handle) override {
    Hold hold(lock_);
    return base().is_terminal(handle);
  }
  std::string command_path(int dir, const std::string& name, const std::string& dos_path) override {
    Hold hold(lock_);
    return base().command_path(dir, name, dos_path);
  }
  Interpreter command_interpreter() override {
    Hold hold(lock_);
    return base().command_interpreter();
  }
  int run_command(const std::string& line, int& status) override {
    Hold hold(lock_);
    return base().run_command(line, status);
  }
  bool interrupted() override {
    Hold hold(lock_);
    return base().interrupted();
  }
  [[noreturn]] void end_interrupted() override {
    Hold hold(lock_);
    base().end_interrupted();
    __builtin_unreachable();
  }
  [[noreturn]] void exit(int status) override {
    Hold hold(lock_);
    base().exit(status);
    __builtin_unreachable();
  }
  void get_date(int& year, int& month, int& day) override {
    Hold hold(lock_);
    base().get_date(year, month, day);
  }
  std::uint32_t free_memory() override {
    Hold hold(lock_);
    return base().free_memory();
  }
  bool heap_take(std::size_t bytes) override {
    Hold hold(lock_);
    return base().heap_take(bytes);
  }
  void heap_release(std::size_t bytes) override {
    Hold hold(lock_);
    base().heap_release(bytes);
  }

 private:
  using Hold = std::lock_guard<std::recursive_mutex>;
  std::recursive_mutex lock_;
  int threads_;
};
