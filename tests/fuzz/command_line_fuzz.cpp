// Fuzz target: whole command lines (arguments separated by NUL bytes, the first line of
// standard input after a 0x01 byte) run on a small in-memory DOS machine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "console/streams.h"
#include "testing/memory_machine.h"

// Turns the input into arguments and standard input, then runs the whole program on a fresh
// machine holding a few fixed files. No output is compared, so an input fails only by a crash, a
// hang or an exception other than MachineExit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string stdin_text;
  std::size_t split = input.find('\x01');
  if (split != std::string::npos) {
    stdin_text = input.substr(split + 1);
    input.resize(split);
  }
  std::vector<std::string> args = {"C:\\PROG.EXE"};
  std::size_t pos = 0;
  // With <=, a trailing NUL still gives a last empty argument: "a" and a NUL make "a" and "".
  while (pos <= input.size() && args.size() < 64) {
    std::size_t end = input.find('\0', pos);
    if (end == std::string::npos) end = input.size();
    args.push_back(input.substr(pos, end - pos));
    pos = end + 1;
  }
  MemoryMachine m;
  m.add_drive('D', "LABEL");
  m.add_file("C:\\SRC\\MAIN.C", "int main;");
  m.add_file("C:\\SRC\\LIB\\UTIL.C", "u", ATTR_READONLY);
  m.add_file("C:\\SRC\\NAMES.LST", "*.c\r\nx\n\n" + std::string(80, 'y'));
  m.add_file("D:\\BAK\\MAIN.C", "int main;");
  m.add_dir("C:\\EMPTY");
  m.set_cwd('C', "SRC");
  m.stdin_text = stdin_text;
  m.keys = {'y', 'n', 'q', 0, 'Y'};
  m.heap_budget = 4096;
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not grow after this.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  run_reset(&m);
  try {
    run_program(static_cast<int>(args.size()), argv.data(), "");
    // Reached only when run_program returns; a MachineExit skips it.
    out_flush();
  } catch (const MachineExit&) {
  }
  return 0;
}
