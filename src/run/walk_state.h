// What a run accumulates while it walks: the one object that the driver owns and hands
// down. A function that reads or changes a part of it takes that part as a parameter;
// nothing else of the run changes during the walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "paths/path_list.h"
#include "platform/platform.h"
#include "run/workers.h"

// What this run has put in place itself, however it is reached: the files and links that
// copies and moves placed, and the directories they made, wherever that was (another
// drive letter may show the same folder as part of the walked tree). The walk never
// offers a file the run placed, nor anything in a directory the run made, so no later
// step of the run copies, moves, removes, changes or runs a command on them. Empty, and
// free to the walk, for a run that places nothing.
//
// A directory the run made is known by its identity. A file it placed is known by the
// identity of the directory it was placed in and its name there, and is the run's own as
// long as that name still holds the file placed: a move places its source's own file,
// whose other names (hard links) are no more the run's than before, so the walk offers
// them, and a file that took the placed one's name meanwhile is the user's.
struct Produced {
  struct Hash {
    std::size_t operator()(const FileId& id) const {
      return static_cast<std::size_t>(id.number * 0x9E3779B97F4A7C15ull ^ id.device);
    }
  };
  std::unordered_set<FileId, Hash> dirs;
  // By the identity of the directory, the host's name there and the file placed.
  std::unordered_map<FileId, std::unordered_map<std::string, FileId>, Hash> files;

  bool empty() const { return dirs.empty() && files.empty(); }
  // The run has placed `file` as `name` in the directory whose identity is `dir`.
  void placed(const FileId& dir, const std::string& name, const FileId& file) {
    files[dir][name] = file;
  }
  // What the run placed as `name` in the directory `dir`, or null.
  const FileId* placed_as(const FileId& dir, std::string_view name) const {
    auto in = files.find(dir);
    if (in == files.end()) return nullptr;
    auto it = in->second.find(std::string(name));
    return it == in->second.end() ? nullptr : &it->second;
  }
  // What a dry run would have placed, which is not there to be known by identity: the
  // destinations as shown.
  std::unordered_set<std::string> dry_shown;
  // In a run that moves too: the file that the walking thread copied last (none in a dry
  // run), where it went as shown, and the identity of its source. The move of that same
  // source may replace it, since it is no twin's.
  FileId last;
  std::string last_shown;
  FileId last_from;
};

// One directory of the destination, held open while the files bound for it come.
struct DestLevel {
  // Its name as the entries' tree spells it (the source's spelling), in the level above;
  // empty for the directory the user typed.
  std::string name;
  // Open while the destination needs it; -1 once it was let go (a deep tree holds only
  // so many levels open), to be opened again by `host`, its name as the host spells it,
  // where it is still the directory of identity `id`.
  int handle = -1;
  std::string host;
  bool id_known = false;
  FileId id;
  // The names of its entries as this run knows them, folded, each with the host's
  // spelling: read once when first needed (complete at once for a directory the run
  // made), and kept in step with what the run puts there.
  bool listed = false;
  bool unreadable = false;  // its names cannot be read: only exact names are looked for
  std::unordered_map<std::string, std::string> names;
};

// The copies whose data workers copy, handed over in walk order and settled together
// (actions/copy): what they take, and where they go.
struct CopiesUnderWay {
  // The run's workers, when its copies may go to them (worker_plan); null otherwise.
  Workers* workers = nullptr;
  std::unique_ptr<Batch> batch;  // made with the first copy handed over
  bool empty() const { return !batch || batch->empty(); }
  // The destinations of the copies under way, by directory identity and folded name: a
  // folder may be open under more than one handle (opened again by a twin's spelling).
  std::unordered_set<std::string> pending;
  bool settling = false;
  // The free space of the destination directory `room_dir` (-1 for none) when it was
  // read, and what the copies handed over since the last settling may take.
  int room_dir = -1;
  std::uint64_t room = 0;
  std::uint64_t handed = 0;
  // The destination directories met while copies are under way, by handle, with their
  // identities: those that copies go to among them. A handle stays its directory's until
  // the copies are settled, since none is closed before.
  struct DestDir {
    int handle;
    bool known;
    FileId id;
  };
  std::vector<DestDir> dirs;
  std::size_t own = 0;  // copies that might have gone to a worker, made by the walking thread
};

// The destination directories of copies and moves as the run has found them.
struct Destinations {
  // The directory the user typed, then the levels below it that the last destination
  // went through: the next file bound for the same place needs no look-up.
  std::vector<DestLevel> open;
  // "D\*" for every directory D that the user declined to make or that could not be
  // made (lower case): files bound for it are passed over, and it is never asked for
  // again.
  PathList refused;
  // Directories that the destination left while copies under way may still place files
  // in them: closed once those are settled.
  std::vector<int> closing;
  CopiesUnderWay copies;
  // The levels whose handles it keeps open at most: asked when it first holds many.
  std::size_t held_most = 0;
  // The directories that a dry run would have made (folded, as shown): each is said once.
  std::unordered_set<std::string> taken_as_made;
};

// What a dry run (-dry) would have taken out of each directory (entries removed, or moved
// away), by the directory's full path (lower case, ending in '\'): whether it would be
// empty for its removal. A directory's count goes when its walk is done.
struct DryRun {
  std::unordered_map<std::string, std::size_t> gone;
};

struct WalkState {
  std::uint64_t total_size = 0;     // of the entries taken, with -sum
  Produced produced;                // by copies and moves
  Destinations destinations;        // by copies and moves
  bool interpreter_failed = false;  // a command found no interpreter: said once
  DryRun dry;                       // with -dry
  // The current directory (lower case, ending in '\'): as the run began, and its parent
  // after -rmdir removed it.
  std::string current_dir;
};
