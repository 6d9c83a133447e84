#pragma once

#include <string>

// Runs one search from start to end; gives the exit status of a normal run (0).
// `platform_problem` is what the host's platform could not set up, or empty.
int run_program(int argc, char** argv, const std::string& platform_problem);
