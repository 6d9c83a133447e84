// Copying selected files into the destination directory.
#pragma once

#include "actions/destination.h"
#include "walk/file_entry.h"

// What a copy takes from its source besides the bytes.
struct CopyCarry {
  bool stamp = false;       // the date and time of the last write
  bool attributes = false;  // permission bits and stored attributes, as a move keeps them
};

// Copies the entry into the configuration's dest_dir, flat or keeping the tree, after the
// "COPY" line (or "MOVE" when it is the first half of a move to another drive) and, for a
// destination that exists, the question whether to overwrite it. 0 when the file was
// copied; 1 when nothing was done: a directory or volume label, a destination that is
// the source itself however spelled, a destination in a directory refused before, or a
// refusal to overwrite; -1 when the copy failed, after the failure was reported. It
// changes two parts of the run's state: the destination directories it finds, makes or
// is refused go into `destinations`; the file it places in the walked tree, and the
// directories it makes there, into `produced`.
int copy_entry(const FileEntry& entry, const SearchConfig& config, Destinations& destinations,
               Produced& produced);

// Copies the bytes of `source` into a new file beside `dest` that takes the
// destination's place only when it is complete, so a failure leaves no partial file and
// an old destination as it was. Makes the destination's missing directories after a
// question each (ensure_dest_dirs, which changes `destinations` and `produced`). 0, or -1
// after the failure was reported.
int copy_file(const FileEntry& source, const DestPath& dest, CopyCarry carry,
              const SearchConfig& config, Destinations& destinations, Produced& produced);

// True when the destination exists and is the entry's own file, however both are
// spelled (another drive on the same folder, a hard link).
bool is_same_file(const FileEntry& entry, const DestPath& dest);
