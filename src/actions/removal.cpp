#include "actions/removal.h"

#include "console/messages.h"
#include "dos/case_fold.h"

void leave_if_current(std::string_view full, std::string& current_dir) {
  if (!equal_folded(full, current_dir)) return;
  std::size_t pos = current_dir.rfind('\\', current_dir.size() - 2);
  if (pos == std::string::npos) return;
  current_dir.resize(pos + 1);
  sys_chdir(current_dir);
}

bool holds_current(std::string_view full, std::string_view current_dir) {
  return current_dir.size() >= full.size() &&
         equal_folded(current_dir.substr(0, full.size()), full);
}

// A removal's line comes once it is done or has failed: a run that an interruption ends
// at the removal never names a file that is still there.
bool remove_file(const FileEntry& entry, bool even_read_only, bool dry, Sink& sink) {
  const std::string& name = entry_host_name(entry);
  bool removed;
  int reason = ERR_ACCES;
  if (dry) {
    // What the platform refuses of a file whose attributes the walk read.
    removed = even_read_only || (entry.attr & ATTR_READONLY) == 0;
  } else {
    removed = sys_delete(entry.dir, name) == 0;
    if (!removed && even_read_only) {
      sys_make_writable(entry.dir, name);
      removed = sys_delete(entry.dir, name) == 0;
    }
    reason = sys_error;
  }
  sink.line("RM: ", entry.path);
  if (removed) return true;
  sys_error = reason;
  sink.error(error_line_text("    FAILED"));
  return false;
}

bool remove_walked_dir(int parent, const std::string& name, std::string_view shown,
                       const std::size_t* dry_left, Sink& sink) {
  bool removed;
  int reason = ERR_NOTEMPTY;
  if (dry_left != nullptr) {
    removed = *dry_left == 0;
  } else {
    removed = sys_rmdir(parent, name) == 0;
    reason = sys_error;
  }
  sink.line("RMDIR: ", shown.substr(0, shown.size() - 1));
  if (removed) return true;
  sys_error = reason;
  sink.error(error_line_text("    FAILED"));
  return false;
}
