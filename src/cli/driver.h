#pragma once

#include <string>

#include "cli/options.h"
#include "platform/platform.h"

// A fresh process on `platform`: sys_error 0, the streams started.
void run_reset(Platform* platform);

// The current directory and today's date as the platform gives them when the run begins.
StartValues read_start_values();

// Runs one search from start to end, its output flushed; gives the exit status of a
// run that was not ended early: 0 when everything asked was done, 1 when a failure was
// reported on the way or standard output could not be written.
// `platform_problem` is what the host's platform could not set up, or empty.
int run_program(int argc, char** argv, const std::string& platform_problem);
