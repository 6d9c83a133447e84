// Runs the whole program on an in-memory DOS machine, for the tests and fuzz targets.
#pragma once

#include <string>
#include <vector>

#include "cli/driver.h"
#include "console/streams.h"
#include "testing/memory_machine.h"

// Runs the program as `program` with these arguments on a fresh run of `m` (the machine,
// or a wrapper over it); gives the exit status, also of a run that ended early, with
// everything written flushed into the machine's out and err.
inline int run_on_machine(Platform& m, const char* program, const std::vector<std::string>& args) {
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  run_reset(&m);
  int status;
  try {
    status = run_program(static_cast<int>(texts.size()), argv.data(), "");
    out_flush();
  } catch (const MachineExit& e) {
    status = e.status;
  }
  return status;
}
