// The walk of one start path: every entry of a directory is offered to the selection
// filter and, when taken, acted on; subdirectories are walked after the directory's
// own entries; with directory removal asked for, each walked directory is removed
// after its subdirectories, deepest first.
//
// The walk reaches everything below a start path through directory handles: each
// subdirectory is opened in its parent by its host name, never through a symbolic link,
// and every entry is acted on in the directory where it was found.
#pragma once

#include <string>

#include "run/config.h"
#include "run/walk_state.h"
#include "walk/file_entry.h"
#include "walk/read_ahead.h"

// A directory whose walk is over and complete (every entry offered, every subdirectory
// walked): `name` (the host's name) in the directory open as `parent`, with its paths as
// shown and full (lower case), each ending in '\'. A drive's root is never one.
struct WalkedDir {
  int parent;
  const std::string& name;
  const std::string& shown;
  const std::string& full;
};

// What the walk calls: the actions plug in here.
class WalkHooks {
 public:
  virtual ~WalkHooks() = default;
  // Every entry of a walked directory, in directory order, and a start path that names
  // a file; subdirectories are walked after the entries of their directory.
  virtual void entry(const FileEntry& entry) = 0;
  // After the walk of a directory, its subdirectories' walks included: deepest first.
  virtual void directory_done(const WalkedDir& dir) = 0;
};

// Walks start path `shown` (as typed, ending in a backslash), which names the full path
// `full` (as full_path gives it when the run begins), as `config` asks, calling `hooks`.
// What the run has `produced` so far (it grows while the walk goes on) is not offered:
// files it placed, and the entries of directories it made. A run that changes nothing reads
// directories ahead of the walk on as many threads as the platform allows; its output is the same
// as in order.
void walk_start_path(const std::string& shown, const std::string& full, const SearchConfig& config,
                     const Produced& produced, WalkHooks& hooks);
// The same, reading directories as `ahead` says.
void walk_start_path(const std::string& shown, const std::string& full, const SearchConfig& config,
                     const Produced& produced, WalkHooks& hooks, ReadAhead ahead);
// How a run's walks read directories, decided from its configuration: ahead of the walk
// only when the run changes nothing and walks subdirectories.
ReadAhead run_read_ahead(const SearchConfig& config);
