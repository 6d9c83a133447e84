#include "actions/dispatch.h"

#include "actions/attributes.h"
#include "actions/command.h"
#include "actions/copy.h"
#include "actions/listing.h"
#include "actions/move.h"
#include "actions/removal.h"
#include "walk/select.h"

void act_on_entry(const FileEntry& entry, const SearchConfig& c, WalkState& state) {
  if (c.sum_sizes) state.total_size += entry.size;
  if (c.print_mode != 0) print_path_line(entry, c.relative_names);
  if (c.list_long || c.list_numeric) print_listing_line(entry, c.list_long);
  if (c.attr_to_set.is_set || c.attr_to_clear.is_set) change_attributes(entry, c);
  bool file = is_plain_file(entry);
  if ((c.remove_files || c.remove_readonly) && file) remove_file(entry, c.remove_readonly);
  if (c.copy_files && file) copy_entry(entry, c, state);
  if (c.move_files && file) move_entry(entry, c, state);
  // The command comes last, with the path the entry had before it was moved.
  if (c.exec_command_set) run_entry_command(entry, *c.exec_command, state.interpreter_failed);
}

void RunActions::entry(const FileEntry& entry) {
  if (select_entry(entry, config_)) act_on_entry(entry, config_, state_);
}

void RunActions::directory_done(const WalkedDir& dir) {
  if (config_.remove_dirs) {
    remove_walked_dir(dir.parent, dir.name, dir.shown, dir.full, state_.current_dir);
  }
}
