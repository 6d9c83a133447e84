#include "actions/dispatch.h"

#include "actions/attributes.h"
#include "actions/command.h"
#include "actions/copy.h"
#include "actions/listing.h"
#include "actions/move.h"
#include "actions/removal.h"
#include "walk/select.h"

void report_entry(const FileEntry& entry, const SearchConfig& c, Sink& sink) {
  if (c.sum_sizes) sink.add_total(entry.size);
  if (c.print_mode != 0) print_path_line(entry, c.relative_names, sink);
  if (c.list_long || c.list_numeric) print_listing_line(entry, c.list_long, sink);
}

void act_on_entry(const FileEntry& entry, const SearchConfig& c, WalkState& state, Sink& sink) {
  report_entry(entry, c, sink);
  if (c.attr_to_set.is_set || c.attr_to_clear.is_set) change_attributes(entry, c);
  bool file = is_plain_file(entry);
  if ((c.remove_files || c.remove_readonly) && file) remove_file(entry, c.remove_readonly, sink);
  if (c.copy_files && file) copy_entry(entry, c, state.destinations, state.produced);
  if (c.move_files && file) move_entry(entry, c, state.destinations, state.produced);
  // The command comes last, with the path the entry had before it was moved.
  if (c.exec_command_set) run_entry_command(entry, *c.exec_command, state.interpreter_failed);
}

void RunActions::entry(const FileEntry& entry, Sink& sink) {
  if (select_entry(entry, config_)) act_on_entry(entry, config_, state_, sink);
}

void RunActions::before_reading(int dir) {
  copies_before_reading(state_.destinations, state_.produced, dir);
}

void RunActions::directory_done(const WalkedDir& dir, Sink& sink) {
  if (!config_.remove_dirs) return;
  settle_copies(state_.destinations, state_.produced);
  {
    std::lock_guard<std::mutex> hold(current_lock_);
    leave_if_current(dir.full, state_.current_dir);
  }
  remove_walked_dir(dir.parent, dir.name, dir.shown, sink);
}

WorkerPlan worker_plan(const SearchConfig& c) {
  WorkerPlan plan;
  bool removes = c.remove_files || c.remove_readonly || c.remove_dirs;
  bool does_more = c.attr_to_set.is_set || c.attr_to_clear.is_set || c.copy_files || c.move_files ||
                   !c.dest_dir.empty() || c.exec_command_set;
  if (looks_in_other_folders(c)) return plan;
  if (!changes_tree(c) || (removes && !does_more)) {
    if (!c.recurse) return plan;
    plan.work = WorkerPlan::read_ahead;
    // Removing costs the file system far more than reading: workers pay from the first
    // subtree on.
    if (changes_tree(c)) plan.start_after = 1;
  } else if (c.copy_files && !c.move_files && !c.exec_command_set) {
    plan.work = WorkerPlan::copies;
  }
  return plan;
}

bool RunActions::walk_in_order(const std::string& full) {
  if (!config_.remove_dirs) return false;
  std::lock_guard<std::mutex> hold(current_lock_);
  return holds_current(full, state_.current_dir);
}

void ReportActions::entry(const FileEntry& entry, Sink& sink) {
  if (select_entry(entry, config_)) report_entry(entry, config_, sink);
}

bool ReportActions::prints_every_path() const {
  const SearchConfig& c = config_;
  return takes_every_entry(c) && c.print_mode != 0 && !c.relative_names && !c.list_long &&
         !c.list_numeric && !c.sum_sizes;
}
