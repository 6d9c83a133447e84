// The walk: the one traversal of a start path. It orders the directories (the entries of
// a directory in directory order, then each subdirectory's whole tree, in the same order),
// builds every child's paths, keeps out the excluded directories and what the run
// produced, reports what it cannot read, and calls the actions through hooks: one for
// every entry, one for every directory whose walk is over, deepest first.
//
// The walk reaches everything below a start path through directory handles: each
// subdirectory is opened in its parent by its host name, never through a symbolic link,
// and every entry is acted on in the directory where it was found. A directory is read in
// parts, each offered before the next is read (a run that may add names to the
// directories it walks reads each whole first), and the walk keeps a small record for
// every level it is in: what it holds grows with the depth of the tree and the
// subdirectories of the directories it is in, never with the size of a directory.
//
// Its lines go to the sink it is given. With hooks that allow it, workers run the same
// traversal over whole subtrees into buffers (walk/subtrees) that the walking thread
// writes in walk order: the output is byte for byte that of one thread.
#pragma once

#include <cstddef>
#include <string>

#include "console/sink.h"
#include "run/config.h"
#include "run/walk_state.h"
#include "run/workers.h"
#include "walk/file_entry.h"

// A directory whose walk is over and complete (every entry offered, every subdirectory
// walked): `name` (the host's name) in the directory open as `parent`, with its paths as
// shown and full (lower case), each ending in '\'. A drive's root is never one. `parent`
// is open for the time of the call, on any thread, when the hooks act on directories.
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
  virtual void entry(const FileEntry& entry, Sink& sink) = 0;
  // After the walk of a directory, its subdirectories' walks included.
  virtual void directory_done(const WalkedDir& dir, Sink& sink) = 0;
  // Before the walk reads a directory (each part of it), open as `dir`, or looks up a start
  // path that names a file (`dir` BY_PATH), on the thread that walks the start path: what
  // the actions have under way there is settled first, so that what they placed is known
  // when the walk meets it.
  virtual void before_reading(int /*dir*/) {}
  // True when all that the hooks do with every entry is to print its path as shown: the
  // walk then writes each line itself (Sink::path_lines), the name folded as it goes into
  // the output, with no entry made and no entry hook called.
  virtual bool prints_every_path() const { return false; }
  // True when directory_done acts on the directory through `parent`.
  virtual bool acts_on_directories() const { return false; }
  // True when the subtree of directory `full` (lower case, ending in '\') must be walked
  // by the thread that meets it, in its turn, and is never offered to another: for a
  // subtree whose walk changes what other threads rely on. Called on any thread that
  // offers subtrees.
  virtual bool walk_in_order(const std::string& /*full*/) { return false; }
};

// How a walk uses threads besides the one that walks the start path. The hooks must allow
// calls on several threads at once, each with a sink of its own, when it uses any
// (worker_plan in actions/dispatch says which runs do).
struct WalkThreads {
  // The run's workers, which take whole subtrees; null walks on the calling thread alone.
  Workers* workers = nullptr;
  // Directories that the walk meets before it offers the first subtree: a small tree, or
  // one without a directory of several subdirectories (a chain), never pays for workers.
  std::size_t start_after = 48;
  // Bytes of output that the workers may hold for the walking thread, all together
  // (a worker whose subtree the walking thread is writing goes on past it).
  std::size_t buffer_cap = std::size_t{16} << 20;
  // For tests on the in-memory machine, which one thread alone may use: every subtree
  // that would be offered to a worker is walked at once by the offering thread into a
  // buffer, as a worker would, and written in walk order.
  bool inline_subtrees = false;
};

// Walks start path `shown` (as typed, ending in a backslash), which names the full path
// `full` (as full_path gives it when the run begins), as `config` asks, calling `hooks`
// and writing to `sink`. What the run has `produced` so far (it grows while the walk goes
// on) is not offered: files it placed, and directories it made with all they hold.
// ERR_NONE when the start path was there (or is a pattern that matches nothing, in a
// directory that is there); otherwise the reason why it is not (ERR_NOENT, ERR_NODRIVE),
// which the walk leaves to its caller to say. An interruption (sys_interrupted) stops the
// walk: what every thread did has been written to `sink` in walk order by then, and the
// caller ends the run.
int walk_start_path(const std::string& shown, const std::string& full, const SearchConfig& config,
                    const Produced& produced, WalkHooks& hooks, Sink& sink, WalkThreads threads);
