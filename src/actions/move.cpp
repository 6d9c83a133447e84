#include "actions/move.h"

#include "actions/copy.h"
#include "actions/destination.h"
#include "console/messages.h"
#include "console/streams.h"
#include "dos/case_fold.h"

namespace {

// Removes the source of a complete copy; a failure is reported, since the file is now
// in both places.
void remove_source(const FileEntry& entry, bool even_read_only) {
  const std::string& name = entry_host_name(entry);
  if (sys_delete(entry.dir, name) == 0) return;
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
      if (sys_delete(entry.dir, name) == 0) return;
      reason = sys_error;
      // The source stays as it was found.
      if (known) sys_set_attr(entry.dir, name, rec.attr);
    }
    sys_error = reason;
  }
  msg_error_line("    FAILED");
}

}  // namespace

void move_entry(const FileEntry& entry, const SearchConfig& c, Destinations& destinations,
                Produced& produced) {
  if (!is_plain_file(entry)) return;
  if (c.dest_dir.empty() || fold_char(entry.path[0]) != fold_char(c.dest_dir[0])) {
    if (copy_entry(entry, c, destinations, produced) == 0) remove_source(entry, false);
    return;
  }
  DestPath dest;
  dest_path_of(entry, c, dest);
  if (dest.shown == entry.path) return;
  DestPlace place;
  find_dest(dest, c, destinations, produced, place);
  if (place.exists && is_same_file(entry, place)) return;
  out_printf("MOVE: %s TO %s\n", entry.path.c_str(), dest.shown.c_str());
  if (refuse_placed(entry, dest, place, produced, "moved")) return;
  // An existing destination is replaced by the rename itself, never removed before it:
  // when the move fails, the old file stays.
  if (place.exists && !msg_confirm("Destination file exists: Overwrite ")) return;
  int made = make_dest_dirs(dest, c, destinations, produced, place);
  if (made == 2) return;
  if (made != 0) {
    msg_report("Cannot create destination directory: %s", dest.shown.c_str());
    return;
  }
  const std::string& name = entry_host_name(entry);
  int renamed = -1;
  FileId moved;
  if (place.dir >= 0) {
    renamed = place.exists ? sys_rename_over(entry.dir, name, place.dir, place.name, moved)
                           : sys_rename(entry.dir, name, place.dir, place.name, moved);
  }
  if (renamed == 0) {
    produced.ids.insert(moved);
    note_placed(destinations, place);
    return;
  }
  if (sys_error == ERR_LOOP) {
    // A link in the way is refused as a copy refuses it.
    msg_report("Open error on destination file: %s", dest.shown.c_str());
    return;
  }
  if (sys_error != ERR_XDEV) {
    msg_report("FAILED");
    return;
  }
  // The two places are on different host file systems: the move is a copy that keeps
  // what a rename keeps, and the source goes only once the copy is complete.
  if (copy_file(entry, dest, place, CopyCarry{true, true}, c, destinations, produced) != 0) return;
  remove_source(entry, true);
}
