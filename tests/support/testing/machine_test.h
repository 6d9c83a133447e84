// A fixture for the unit tests below cli/: a fresh in-memory DOS machine with the streams
// started, a configuration for the test to fill in as a literal, and the walk state the
// code under test changes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/sink.h"
#include "console/streams.h"
#include "platform/platform.h"
#include "run/config.h"
#include "run/walk_state.h"
#include "testing/fault_platform.h"
#include "testing/machine_start.h"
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

class MachineTest : public ::testing::Test {
 protected:
  MemoryMachine m;
  SearchConfig config;
  WalkState state;
  ConsoleSink console{state.total_size};  // the console's streams, for the walk's lines

  // The platform the code under test uses: the machine, or a fresh wrapper over it that
  // fails on cue once a test asks for faults().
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
    start_machine(m);
    test_base_len = 0;
    state.current_dir = "c:\\";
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

 private:
  std::unique_ptr<FaultPlatform> faults_;
};
