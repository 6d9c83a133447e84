// The state of one run: the search configuration and the process values. Every
// subsystem reads it through `run`; the driver's run_reset makes a fresh one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "paths/path_list.h"
#include "run/config.h"

struct Run {
  SearchConfig config;
  std::string program_name;  // base name of the program's path: every message's prefix
  DosDate today = 0;         // the date at the start of the run
  std::string current_dir;   // drive and directory, lower case, ending in '\'
  PathList start_paths;
  std::uint64_t total_size = 0;
  bool interpreter_failed = false;  // the command interpreter could not be started
  // Full paths (lower case) of the files that this run has copied or moved into place:
  // the walk may meet them again when the destination lies in its tree, and they are
  // never copied or moved a second time.
  std::unordered_set<std::string> placed_files;
  // The full path of every start path (lower case, ending in '\'), as the run began.
  std::vector<std::string> start_full;
  // The destination directory last found or made for a copy: the next file bound for it
  // needs no look-up.
  std::string dest_dir_known;
};

extern Run run;
