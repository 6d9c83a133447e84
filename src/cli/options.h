// The option parser: reads the options and their values into the search configuration.
#pragma once

#include <string>
#include <vector>

#include "run/config.h"

// The values of the process, as the run began, that option values are read against.
struct StartValues {
  std::string current_dir;  // drive and directory, lower case, ending in '\'
  DosDate today = 0;
};

// Reads argv[first] onwards into `config`; ends the run through msg_fatal on an error.
// An argument that belongs to no option is reported; when there was one, a run that
// changes the tree (changes_tree) ends with status 1 once the whole line is read. Once
// it is read, what it cannot have meant ends the run too: a -name or -^name pattern that
// holds '\' or ':', and a removal together with a copy or move. A size with text after
// its number, and a date after today, are read as given and said on standard error.
void parse_options(char** argv, int first, const StartValues& start, SearchConfig& config);

// Where an option is told of: among the conditions, the actions, or copying and moving.
enum class OptionGroup { selecting, acting, copying };

// What --help says of an option: its keyword and aliases (without their '-'), the
// values it takes and what it does, as the option table has them.
struct OptionHelp {
  const char* keyword;
  std::vector<const char*> aliases;
  OptionGroup group;
  const char* values;  // "" for none
  const char* words;
};
// Every option of the table, in its order, each with its aliases.
std::vector<OptionHelp> option_help();
