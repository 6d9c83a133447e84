#pragma once

#include <string>

#include "platform/platform.h"

// A fresh run on `platform`: defaults, empty lists, sys_error 0, the streams started.
void run_reset(Platform* platform);

// Runs one search from start to end, its output flushed; gives the exit status of a
// run that was not ended early: 0, or 1 when standard output could not be written or
// the command interpreter could not be started.
// `platform_problem` is what the host's platform could not set up, or empty.
int run_program(int argc, char** argv, const std::string& platform_problem);
