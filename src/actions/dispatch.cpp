#include "actions/dispatch.h"

#include "actions/attributes.h"
#include "actions/command.h"
#include "actions/copy.h"
#include "actions/listing.h"
#include "actions/move.h"
#include "actions/removal.h"
#include "walk/select.h"

namespace {

// A dry run's record of an entry it would have taken out of its directory.
void dry_gone(const FileEntry& entry, DryRun& dry) {
  std::string buffer;
  std::string_view full = full_path_of(entry, buffer);
  ++dry.gone[std::string(full.substr(0, full.rfind('\\') + 1))];
}

// How many entries a dry run would leave in the walked directory `dir`: those it holds
// less those the run would have taken out. The directory counts as gone from its parent
// when none are left.
std::size_t dry_left_in(const WalkedDir& dir, DryRun& dry) {
  int saved = sys_error;
  std::size_t held = 1;  // one that cannot be read stays
  int handle = sys_open_dir(dir.parent, dir.name);
  if (handle >= 0) {
    DirListing listing;
    if (read_whole_dir(handle, FindWanted{false, false, false}, listing) == 0) {
      held = listing.records.size() + listing.unshowable;
    }
    sys_close_dir(handle);
  }
  sys_error = saved;
  std::size_t gone = 0;
  auto it = dry.gone.find(dir.full);
  if (it != dry.gone.end()) {
    gone = it->second;
    dry.gone.erase(it);
  }
  std::size_t left = held > gone ? held - gone : 0;
  std::size_t cut = dir.full.rfind('\\', dir.full.size() - 2);
  if (left == 0 && cut != std::string::npos) ++dry.gone[dir.full.substr(0, cut + 1)];
  return left;
}

}  // namespace

void report_entry(const FileEntry& entry, const SearchConfig& c, Sink& sink) {
  if (c.sum_sizes) sink.add_total(entry.size);
  if (c.print_mode != 0) print_path_line(entry, c.relative_names, sink);
  if (c.list_long || c.list_numeric) print_listing_line(entry, c.list_long, sink);
  if (c.print_host_paths) print_host_path(entry, sink);
}

// A dry run (-dry) goes through the same steps and writes the same lines: each action
// looks at the configuration's dry_run before anything it would change, and changes
// nothing; the platform of a dry run refuses every change all the same (ReadOnlyPlatform).
void act_on_entry(const FileEntry& entry, const SearchConfig& c, WalkState& state, Sink& sink) {
  report_entry(entry, c, sink);
  if (c.attr_to_set.is_set || c.attr_to_clear.is_set) change_attributes(entry, c);
  bool file = is_plain_file(entry);
  bool gone = false;
  if ((c.remove_files || c.remove_readonly) && file) {
    gone = remove_file(entry, c.remove_readonly, c.dry_run, sink);
  }
  if (c.copy_files && file) copy_entry(entry, c, state.destinations, state.produced);
  if (c.move_files && file) {
    gone = move_entry(entry, c, state.destinations, state.produced) == 0 || gone;
  }
  if (c.dry_run && gone) dry_gone(entry, state.dry);
  // The command comes last, with the path the entry had before it was moved. A dry run
  // writes the command that would run.
  if (c.exec_command_set) {
    std::string command;
    if (c.dry_run) {
      if (entry_command(entry, *c.exec_command, command)) sink.line({}, command);
    } else {
      run_entry_command(entry, *c.exec_command, state.interpreter_failed);
    }
  }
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
  if (config_.dry_run) {
    std::size_t left = dry_left_in(dir, state_.dry);
    remove_walked_dir(dir.parent, dir.name, dir.shown, &left, sink);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(current_lock_);
    leave_if_current(dir.full, state_.current_dir);
  }
  remove_walked_dir(dir.parent, dir.name, dir.shown, nullptr, sink);
}

WorkerPlan worker_plan(const SearchConfig& c) {
  WorkerPlan plan;
  // A dry run keeps what it would have done in one record.
  if (c.dry_run && acts_on_tree(c)) return plan;
  bool removes = c.remove_files || c.remove_readonly || c.remove_dirs;
  bool does_more = c.attr_to_set.is_set || c.attr_to_clear.is_set || c.copy_files || c.move_files ||
                   !c.dest_dir.empty() || c.exec_command_set;
  if (looks_in_other_folders(c)) return plan;
  if (!acts_on_tree(c) || (removes && !does_more)) {
    if (!c.recurse) return plan;
    plan.work = WorkerPlan::read_ahead;
    // Removing costs the file system far more than reading: workers pay from the first
    // subtree on.
    if (acts_on_tree(c)) plan.start_after = 1;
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
  // A total, a listing line or a shortened path needs more than the shown path, so any of them
  // makes this false.
  return takes_every_entry(c) && c.print_mode != 0 && !c.relative_names && !c.list_long &&
         !c.list_numeric && !c.sum_sizes;
}
