/*
 * Selects the platform first, then resets the run state, error and streams.
 */
#include "cli/run.h"

#include "console/streams.h"

Run run;

void run_reset(Platform* platform) {
  sys_use(platform);
  run = Run();
  sys_error = 0;
  streams_start();
}
