// Starting a fresh process on the in-memory machine, for tests and fuzz targets.
#pragma once

#include "console/messages.h"
#include "console/streams.h"
#include "platform/platform.h"

// Makes `m` (the in-memory machine, or a wrapper over it) the platform of a fresh process:
// sys_error 0, the streams started, no failure reported, messages prefixed "PROG".
inline void start_machine(Platform& m) {
  sys_use(&m);
  sys_error = 0;
  streams_start();
  messages_start();
  set_program_name("PROG");
}
