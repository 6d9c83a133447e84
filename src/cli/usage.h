// The two requests a user tries first on a new command: --help and --version.
#pragma once

#include <string>

// The usage after "Usage: ": the program's name and its arguments, then one line for
// each option of the option table (its keyword, aliases and values, and what it does),
// grouped as the man page groups them.
std::string usage_text();

// When an argument is exactly "--help" or "--version" (the first of them counts),
// writes the usage or the version line to standard output and gives true: the run then
// does nothing else. No keyword of the tool begins with "--", so neither changes what
// any other argument means.
bool print_help_or_version(int argc, char** argv, const char* version);
