// What a run accumulates while it walks: the one object that the driver owns and hands
// down. A function that reads or changes a part of it takes that part as a parameter;
// nothing else of the run changes during the walk.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "paths/path_list.h"

// What this run has put in place itself: no later step of the run offers it again.
struct Produced {
  // Full paths (lower case) of the files that the run copied or moved into the walked
  // tree, where the walk may meet them again.
  std::unordered_set<std::string> files;
  // "D\*" for every destination directory D that the run made (lower case): nothing in
  // one is selected.
  PathList made_dirs;
};

// The destination directories of copies and moves as the run has found them.
struct Destinations {
  // The directory last found or made: the next file bound for it needs no look-up.
  std::string known_dir;
  // "D\*" for every directory D that the user declined to make or that could not be
  // made (lower case): files bound for it are passed over, and it is never asked for
  // again.
  PathList refused;
};

struct WalkState {
  std::uint64_t total_size = 0;     // of the entries taken, with -sum
  Produced produced;                // by copies and moves
  Destinations destinations;        // by copies and moves
  bool interpreter_failed = false;  // a command found no interpreter: said once, the run fails
  // The current directory (lower case, ending in '\'): as the run began, and its parent
  // after -rmdir removed it.
  std::string current_dir;
};
