// The destination directory of copying and moving: the path of each file bound for it,
// and making the directories that path needs.
#pragma once

#include <string>

#include "run/config.h"
#include "run/walk_state.h"
#include "walk/file_entry.h"

// Where a copy or move of one entry goes, in dest_dir.
struct DestPath {
  std::string shown;  // as the DOS view shows it, lower case: for lines and patterns
  // The same path with the names that come from the source spelled as the host spells
  // them (README.md stays README.md): for the platform, which makes what it names.
  std::string host;
};

// The destination of an entry: the configuration's dest_dir, a backslash unless it ends
// in one, then the entry's path below the start directory with keep_tree, otherwise its
// name.
void dest_path_of(const FileEntry& entry, const SearchConfig& config, DestPath& out);

// Makes the missing directories above the destination file `path` (a DestPath's host
// spelling), from the top down, after a question each. 0 when the directory that will
// hold the file exists or was made, or when `path` lies directly in a directory refused
// before (nothing is looked up); 2 when the user declined to make a directory; -1 when
// making one failed. Refused and failed directories go into `destinations` and are never
// asked for again; made ones inside the walked tree (config's start paths) into
// `produced`, so that the walk never enters them.
int ensure_dest_dirs(const std::string& path, const SearchConfig& config,
                     Destinations& destinations, Produced& produced);

// Remembers by identity what the run has just put at `host` (a file, or a directory it
// made; `shown` is the same path in lower case) when the walk may meet it: below one of
// the config's start paths. What lies elsewhere costs nothing.
void note_produced(const std::string& shown, const std::string& host, const SearchConfig& config,
                   Produced& produced);
