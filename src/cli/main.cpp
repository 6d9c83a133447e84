/*
 * Sets up the host platform, then runs the program and exits with its status.
 */
#include "cli/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  argv = host_arguments(argc, argv);
  std::string problem;
  Platform* platform = host_platform(problem);
  int reason = sys_error;
  run_reset(platform);
  // Puts back the error read before run_reset, so the reset cannot hide it.
  if (!problem.empty()) sys_error = reason;
  sys_exit(run_program(argc, argv, problem));
}
