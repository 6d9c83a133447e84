#include "actions/removal.h"

#include "console/messages.h"
#include "console/streams.h"
#include "dos/case_fold.h"

namespace {

// Steps the program out of `full` (lower case, no trailing backslash) when it is the
// current directory, so that it can be removed.
void leave_if_current(std::string_view full, std::string& current_dir) {
  std::string current(current_dir, 0, current_dir.size() - 1);
  if (!equal_folded(full, current)) return;
  std::size_t pos = current.rfind('\\');
  if (pos == std::string::npos) return;
  current_dir = current.substr(0, pos + 1);
  sys_chdir(current_dir);
}

}  // namespace

void remove_file(const FileEntry& entry, bool even_read_only) {
  out_printf("RM: %s\n", entry.path.c_str());
  const std::string& name = entry_host_name(entry);
  if (sys_delete(entry.dir, name) == 0) return;
  if (even_read_only) {
    sys_make_writable(entry.dir, name);
    if (sys_delete(entry.dir, name) == 0) return;
  }
  msg_error_line("    FAILED");
}

void remove_walked_dir(int parent, const std::string& name, std::string_view shown,
                       std::string_view full, std::string& current_dir) {
  out_line("RMDIR: ", shown.substr(0, shown.size() - 1));
  leave_if_current(full.substr(0, full.size() - 1), current_dir);
  if (sys_rmdir(parent, name) != 0) msg_error_line("    FAILED");
}
