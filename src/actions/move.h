// Moving selected files into the destination directory.
#pragma once

#include "run/config.h"
#include "run/walk_state.h"
#include "walk/file_entry.h"

// Moves the entry into dest_dir, flat or keeping the tree. Within one drive by a
// rename, after the "MOVE" line and, for a destination that exists, the question
// whether to overwrite it (yes removes the old destination first); where the rename
// cannot cross host file systems, by a copy that keeps date, time and attributes and
// the removal of the source. To another drive by a copy with the source's date and
// time, then the removal of the source. The source is removed only after a complete
// copy; a removal that fails is reported. It changes the same two parts of the run's
// state as copy_entry: `destinations` and `produced`. 0 when the file was moved (in a dry
// run: would be, and nothing is done after the "MOVE" line but the destination
// directories' lines); 1 when nothing was done; -1 when the move failed, after the
// failure was reported.
int move_entry(const FileEntry& entry, const SearchConfig& config, Destinations& destinations,
               Produced& produced);
