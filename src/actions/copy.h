// Copying selected files into the destination directory.
#pragma once

#include "actions/destination.h"
#include "walk/file_entry.h"

// What a copy takes from its source besides the bytes.
struct CopyCarry {
  bool stamp = false;       // the date and time of the last write
  bool attributes = false;  // permission bits and stored attributes, as a move keeps them
};

// What a move that copies learns from its copy before it removes the source: what the
// source was when its copy began, and whether the copy reached the disk, name and all.
struct CopiedSource {
  bool known = false;  // `version` could be read
  FileVersion version;
  bool durable = false;
  int error = ERR_NONE;  // why it is not durable
};

// Copies the entry into the configuration's dest_dir, flat or keeping the tree, after the
// "COPY" line (or "MOVE" when it is the first half of a move to another drive) and, for a
// destination that exists, the question whether to overwrite it. 0 when the file was
// copied; 1 when nothing was done: a directory or volume label, a destination that is
// the source itself however spelled, a destination in a directory refused before, or a
// refusal to overwrite; -1 when the copy failed, after the failure was reported. It
// changes two parts of the run's state: the destination directories it finds, makes,
// holds open or is refused go into `destinations`; the file it places, and the
// directories it makes, into `produced`. A dry run asks no question and copies nothing:
// it gives 0 for a copy that would be tried.
// With `moving` (the first half of a move), the copy is made durable and what it learns
// goes there.
int copy_entry(const FileEntry& entry, const SearchConfig& config, Destinations& destinations,
               Produced& produced, CopiedSource* moving = nullptr);

// Copies the bytes of `source` into a new file in the destination's directory that
// takes the destination's place only when it is complete, so a failure leaves no partial
// file and an old destination as it was; a symbolic link is copied as a link. Makes the
// destination's missing directories after a question each (make_dest_dirs, which changes
// `destinations` and `produced`) and opens `place` there; what it places goes into
// `produced`. 0, or -1 after the failure was reported. A plain copy of a file that is not
// large, to a new name, may be handed to a worker: 0 then, and its failure is reported
// in its place when the copies are settled.
// With `moving`, as copy_entry says; such a copy is never handed to a worker.
int copy_file(const FileEntry& source, const DestPath& dest, DestPlace& place, CopyCarry carry,
              const SearchConfig& config, Destinations& destinations, Produced& produced,
              CopiedSource* moving = nullptr);

// Waits for the copies that workers have under way, writes the report of each that failed
// under its line, and records what they placed in `produced` and `destinations`. The
// walking thread settles them before it reads a directory that they place files in, before
// a question, and at the run's end, however it ends.
void settle_copies(Destinations& destinations, Produced& produced);
// The walk is about to read the folder open as `dir` (BY_PATH: to look a path up): settles
// the copies when any of them places its file there, or where that is not known, and when
// they are all done. Files placed elsewhere cannot be among what the walk reads.
void copies_before_reading(Destinations& destinations, Produced& produced, int dir);

// True when the destination exists and is the entry's own file, however both are
// reached (another drive on the same folder, a hard link, a link to it), and is not what
// the run placed there: a copy or move onto it does nothing.
bool is_onto_itself(const FileEntry& entry, const DestPlace& place, const Produced& produced);

// When the destination is a file that this run has placed itself (the first of two case
// twins, which one folder of the DOS view cannot hold both of): reports it under the
// action line ("D  was placed by this run: S not copied", `done` naming what was not),
// and gives true. The run never replaces what it placed, but for the copy of the entry
// itself, which the move of that entry may replace.
bool refuse_placed(const FileEntry& entry, const DestPath& dest, const DestPlace& place,
                   const Produced& produced, const char* done);
