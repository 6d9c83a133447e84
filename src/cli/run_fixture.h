// A fresh run on a fresh in-memory DOS machine, for the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "cli/machine_run.h"
#include "cli/options.h"
#include "console/streams.h"
#include "run/config.h"
#include "run/walk_state.h"
#include "testing/fault_platform.h"
#include "testing/memory_machine.h"
#include "walk/file_entry.h"

// The length of the start path below which make_entry's entries are found.
inline std::size_t test_base_len = 0;

// An entry as the walker would offer it, reached by its path.
inline FileEntry make_entry(const char* path, std::uint64_t size = 10,
                            std::uint8_t attr = ATTR_ARCHIVE, DosDate date = 0x14CD,
                            DosTime time = 0x6000) {
  FileEntry e;
  e.path = path;
  e.name_at = path_name_at(e.path);
  e.base_len = test_base_len;
  e.size = size;
  e.attr = attr;
  e.date = date;
  e.time = time;
  return e;
}

class RunTest : public ::testing::Test {
 protected:
  MemoryMachine m;
  // What the option readers read against, the configuration that parse fills, and the
  // state that the walk and the actions change.
  StartValues start{"c:\\", 0};
  SearchConfig config;
  WalkState state;

  // The platform the run uses: the machine, or a fresh wrapper over it that fails on cue
  // once a test asks for faults().
  Platform* platform() {
    if (faults_ != nullptr) return faults_.get();
    return &m;
  }
  FaultPlatform& faults() {
    faults_ = std::make_unique<FaultPlatform>(m);
    sys_use(faults_.get());
    return *faults_;
  }

  void SetUp() override {
    run_reset(&m);
    test_base_len = 0;
    set_program_name("PROG");
    state.current_dir = start.current_dir;
  }

  // Runs the whole program as C:\UTIL\PROG.EXE with these arguments; gives the exit
  // status, with everything written flushed into m.out and m.err.
  int run_args(const std::vector<std::string>& args) {
    return run_on_machine(*platform(), "C:\\UTIL\\PROG.EXE", args);
  }

  // Calls `body`, which may end the run; gives the exit status, or -1 when it returned.
  template <typename F>
  int ends_with(F body) {
    try {
      body();
      out_flush();
    } catch (const MachineExit& e) {
      return e.status;
    }
    return -1;
  }

  // Parses these options as the command line after the start paths into `config`; gives
  // the exit status when the parse ends the run, -1 when it returns.
  int parse(const std::vector<std::string>& args) {
    argv_texts_ = {"C:\\UTIL\\PROG.EXE"};
    argv_texts_.insert(argv_texts_.end(), args.begin(), args.end());
    argv_.clear();
    for (std::string& t : argv_texts_) argv_.push_back(t.data());
    argv_.push_back(nullptr);
    return ends_with([this] { parse_options(argv_.data(), 1, start, config); });
  }

  // What the banner leaves out of standard error.
  std::string err_after_banner() const {
    std::size_t end = m.err.find('\n');
    return end == std::string::npos ? m.err : m.err.substr(end + 1);
  }

 private:
  std::unique_ptr<FaultPlatform> faults_;
  std::vector<std::string> argv_texts_;
  std::vector<char*> argv_;
};
