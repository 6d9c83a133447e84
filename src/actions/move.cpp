#include "actions/move.h"

#include "actions/copy.h"
#include "actions/destination.h"
#include "actions/removal.h"
#include "console/messages.h"
#include "console/streams.h"
#include "dos/case_fold.h"

namespace {

// Removes the source of a complete copy, once the copy is on the disk and only while the
// source is still what was copied: a file saved in its place, or changed, while it was
// copied stays. What is kept, and a removal that fails, is reported, since the file is now
// in both places. True when it is removed. A dry run removes nothing and reports what the
// platform would refuse: a read-only file without `even_read_only`.
bool remove_source(const FileEntry& entry, const CopiedSource& copied, bool even_read_only,
                   bool dry) {
  if (dry) {
    if (dry_deletes(entry, even_read_only)) return true;
    sys_error = ERR_ACCES;
    msg_error_line("    FAILED");
    return false;
  }
  const std::string& name = entry_host_name(entry);
  if (!copied.durable) {
    sys_error = copied.error;
    msg_error_line("    FAILED");
    return false;
  }
  FileVersion now;
  int saved = sys_error;
  bool same = copied.known && sys_file_version(entry.dir, name, now) == 0 && now == copied.version;
  sys_error = saved;
  if (!same) {
    msg_failure();
    err_write("    FAILED: changed during the move; the source stays\n");
    return false;
  }
  if (sys_delete(entry.dir, name) == 0) return true;
  if (even_read_only && sys_error == ERR_ACCES) {
    int reason = sys_error;
    // Its attributes as they are now, to give back if it cannot go after all: the entry
    // itself, never a twin that differs from it only by case.
    FindRecord rec;
    bool known = false;
    for (int found = sys_find_first(entry.dir, name, FIND_ALL, rec, FindWanted{true, true});
         found == 0 && !known; found = sys_find_next(rec)) {
      known = entry.dir == BY_PATH || rec.name == name;
    }
    rec.state.reset();
    if (sys_make_writable(entry.dir, name) == 0) {
      if (sys_delete(entry.dir, name) == 0) return true;
      reason = sys_error;
      // The source stays as it was found.
      if (known) sys_set_attr(entry.dir, name, rec.attr);
    }
    sys_error = reason;
  }
  msg_error_line("    FAILED");
  return false;
}

}  // namespace

int move_entry(const FileEntry& entry, const SearchConfig& c, Destinations& destinations,
               Produced& produced) {
  if (!is_plain_file(entry)) return 1;
  CopiedSource copied;
  if (c.dest_dir.empty() || fold_char(entry.path[0]) != fold_char(c.dest_dir[0])) {
    int done = copy_entry(entry, c, destinations, produced, &copied);
    if (done == 0 && !remove_source(entry, copied, false, c.dry_run)) return -1;
    return done;
  }
  DestPath dest;
  dest_path_of(entry, c, dest);
  if (dest.shown == entry.path) return 1;
  DestPlace place;
  find_dest(dest, c, destinations, produced, place);
  // Onto what the run placed there (another name of a file the run moved), the move is
  // refused below, and the source stays.
  if (is_onto_itself(entry, place, produced)) return 1;
  out_printf("MOVE: %s TO %s\n", entry.path.c_str(), dest.shown.c_str());
  UnderWay under_way(entry.path + " not moved");
  if (refuse_placed(entry, dest, place, produced, "moved")) return -1;
  // An existing destination is replaced by the rename itself, never removed before it:
  // when the move fails, the old file stays. A dry run asks nothing.
  if (place.exists && !c.dry_run && !msg_confirm("Destination file exists: Overwrite ")) {
    return 1;
  }
  int made = make_dest_dirs(dest, c, destinations, produced, place);
  if (c.dry_run) {
    produced.dry_shown.insert(dest.shown);
    return 0;
  }
  if (made == 2) return 1;
  if (made != 0) {
    msg_report("Cannot create destination directory: %s", dest.shown.c_str());
    return -1;
  }
  const std::string& name = entry_host_name(entry);
  int renamed = -1;
  FileId moved;
  if (place.dir >= 0) {
    renamed = place.exists ? sys_rename_over(entry.dir, name, place.dir, place.name, moved)
                           : sys_rename(entry.dir, name, place.dir, place.name, moved);
  }
  if (renamed == 0) {
    record_placed(produced, place.dir, place.name, moved);
    note_placed(destinations, place);
    return 0;
  }
  if (sys_error == ERR_LOOP) {
    // A link in the way is refused as a copy refuses it.
    msg_report("Open error on destination file: %s", dest.shown.c_str());
    return -1;
  }
  if (sys_error != ERR_XDEV) {
    msg_report("FAILED");
    return -1;
  }
  // The two places are on different host file systems: the move is a copy that keeps
  // what a rename keeps, and the source goes only once the copy is complete.
  if (copy_file(entry, dest, place, CopyCarry{true, true}, c, destinations, produced, &copied) !=
      0) {
    return -1;
  }
  return remove_source(entry, copied, true, false) ? 0 : -1;
}
