// The destination directory of copying and moving: the path of each file bound for it,
// and the directories that path needs, found or made and held open.
//
// The directory the user typed is reached by its path, which may pass through links;
// the levels below it that the entries' trees give are opened and made each in the one
// above, through handles that refuse links, so a link at such a level steers nothing
// and a tree of any depth is copied.
#pragma once

#include <string>

#include "run/config.h"
#include "run/walk_state.h"
#include "walk/file_entry.h"

// Where a copy or move of one entry goes, in dest_dir.
struct DestPath {
  std::string shown;  // as the DOS view shows it, lower case: for lines and patterns
  // Where the part below dest_dir begins in `shown`.
  std::size_t below_at = 0;
  // The levels below dest_dir (with keep_tree) and the file's name, with the names that
  // come from the source spelled as the host spells them (README.md stays README.md):
  // each level followed by '\'. The platform makes what they name.
  std::string below;
  std::string name;
  // The handle of the entry's own directory when `below` repeats the levels above it
  // (keep_tree): the folders made for them are made like those; otherwise BY_PATH.
  int source_dir = BY_PATH;
};

// The destination of an entry: the configuration's dest_dir, a backslash unless it ends
// in one, then the entry's path below the start directory with keep_tree, otherwise its
// name.
void dest_path_of(const FileEntry& entry, const SearchConfig& config, DestPath& out);

// What is at a destination.
struct DestPlace {
  int dir = -1;  // the directory that holds it, open; -1 while that is missing
  // The host's name there: of the entry in its place (a twin that differs only by case
  // included), or the new name.
  std::string name;
  bool exists = false;
  bool known = false;  // the identity of what is there is known: `id`
  FileId id;
};

// Looks the destination up in what exists, making and asking nothing; the levels that
// exist stay open for the next destination.
void find_dest(const DestPath& dest, const SearchConfig& config, Destinations& destinations,
               Produced& produced, DestPlace& place);

// Makes the missing directories above the destination, from the top down, after a
// question each (none with -md), and opens the one that holds it into `place.dir`. A dry
// run makes nothing: it writes a line for each directory that would be made (once in
// the run) and gives 0, leaving `place` as find_dest left it. 0 when it exists or
// was made; 0 too, with `place.dir` -1 (ERR_NOENT), when the destination lies directly
// in a directory refused before (nothing is looked up); 2 when the user declined to make
// a directory; -1 when making one failed. Refused and failed directories go into
// `destinations` and are never asked for again; made ones into `produced`.
int make_dest_dirs(const DestPath& dest, const SearchConfig& config, Destinations& destinations,
                   Produced& produced, DestPlace& place);

// The run has put `place.name` into `place.dir`: the directory's names know it.
void note_placed(Destinations& destinations, const DestPlace& place);
// The run has placed `file` as `name` in the directory open as `dir`: `produced` knows it
// there (placed_by_run).
void record_placed(Produced& produced, int dir, const std::string& name, const FileId& file);
// True when what is at the destination is what the run placed there.
bool placed_by_run(const DestPlace& place, const Produced& produced);

// Closes the destination directories held open.
void close_destinations(Destinations& destinations);
// Closes the directories that the destination left while copies were under way.
void close_left(Destinations& destinations);

// The names of the destination directory open as `dir` are about to be read: the copies
// under way are settled first when one of them places its file there (copy.h), so that
// the names hold every file the run placed.
void copies_before_listing(Destinations& destinations, Produced& produced, int dir);
