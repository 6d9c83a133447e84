// The destination directory of copying and moving: reading it from the command line,
// the path of each file bound for it, and making the directories that path needs.
#pragma once

#include <string>

#include "walk/file_entry.h"

// Reads the destination after the option at argv[index] into dest_dir (the current
// directory when none follows), advancing `index` past a destination it takes, and
// sets `flag`.
void parse_dest_arg(char** argv, int& index, bool& flag);

// Where a copy or move of one entry goes, in dest_dir.
struct DestPath {
  std::string shown;  // as the DOS view shows it, lower case: for lines and patterns
  // The same path with the names that come from the source spelled as the host spells
  // them (README.md stays README.md): for the platform, which makes what it names.
  std::string host;
};

// The destination of an entry: dest_dir, a backslash unless it ends in one, then the
// entry's path below the start directory with keep_tree, otherwise its name.
void dest_path_of(const FileEntry& entry, DestPath& out);

// Makes the missing directories above the destination file `path` (a DestPath's host
// spelling), from the top down, after a question each. 0 when the directory that will
// hold the file exists or was made, or when `path` lies directly in a directory refused
// before (nothing is looked up); 2 when the user declined to make a directory; -1 when
// making one failed. Refused and failed directories go into skip_paths and are never
// asked for again; made ones into not_fname_patterns, so that nothing copied into them
// is selected again.
int ensure_dest_dirs(const std::string& path);
