// The in-memory machine held to the platform's contract: drives C and D, C current at
// its root. It is a DOS machine: new files have no attribute bits, the interpreter runs
// nothing but ends each command as the test says, and its exit is an exception.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform_contract.h"
#include "testing/memory_machine.h"

namespace {

struct MemoryHost {
  MemoryMachine machine;
  std::string root = "C:\\";
  std::string other_drive = "D:\\";
  char missing_drive = 'Q';
  std::uint8_t kept(bool, std::uint8_t attr) const { return attr; }
  std::uint8_t new_file_attr = 0;

  void set_up() {
    machine.add_drive('D');
    sys_use(&machine);
  }
  void tear_down() {}
  std::string command_path_of(const std::string& rel) const { return fold_text(root + rel); }
  std::string command_ending_with(int status) {
    machine.command_status = status;
    return "EXIT " + std::to_string(status);
  }
  void remove_interpreter() { machine.comspec.clear(); }
  void with_console(const std::string& input, const std::function<void()>& body, std::string& out,
                    std::string& err) {
    machine.stdin_text = input;
    machine.keys.assign(input.begin(), input.end());
    machine.out.clear();
    machine.err.clear();
    body();
    out = machine.out;
    err = machine.err;
  }
  void expect_exit(int status, const std::string& err) {
    machine.err.clear();
    int ended = -1;
    try {
      sys_exit(status);
    } catch (const MachineExit& e) {
      ended = e.status;
    }
    EXPECT_EQ(ended, status);
    EXPECT_NE(machine.err.find(err), std::string::npos) << machine.err;
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(MemoryMachine, PlatformContract, MemoryHost);

}  // namespace
