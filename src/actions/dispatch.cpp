#include "actions/dispatch.h"

#include "actions/command.h"
#include "actions/copy.h"
#include "actions/listing.h"
#include "actions/move.h"
#include "console/messages.h"
#include "console/streams.h"
#include "walk/select.h"

namespace {

bool is_plain_file(const FileEntry& entry) {
  return (entry.attr & (ATTR_DIRECTORY | ATTR_VOLUME)) == 0;
}

// An attribute change that fails is reported under its action line.
void change_attributes(const FileEntry& entry, std::uint8_t attr) {
  if (sys_set_attr(entry.dir, entry_host_name(entry), attr) != 0) msg_error_line("    FAILED");
}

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

}  // namespace

void act_on_entry(const FileEntry& entry, const SearchConfig& c, WalkState& state) {
  if (c.sum_sizes) state.total_size += entry.size;
  if (c.print_mode != 0) {
    out_line({}, c.relative_names ? path_below_start(entry) : std::string_view(entry.path));
  }
  if (c.list_long || c.list_numeric) print_listing_line(entry, c.list_long);
  // The clear step starts from what the set step wrote, so both masks take effect.
  std::uint8_t attr = entry.attr;
  if (c.attr_to_set.is_set) {
    out_printf("ATTR_ON: %s\n", entry.path.c_str());
    attr = static_cast<std::uint8_t>(attr | c.attr_to_set.mask);
    change_attributes(entry, attr);
  }
  if (c.attr_to_clear.is_set) {
    out_printf("ATTR_OFF: %s\n", entry.path.c_str());
    attr = static_cast<std::uint8_t>(attr & ~c.attr_to_clear.mask);
    change_attributes(entry, attr);
  }
  if ((c.remove_files || c.remove_readonly) && is_plain_file(entry)) {
    remove_file(entry, c.remove_readonly);
  }
  if (c.copy_files && is_plain_file(entry)) copy_entry(entry, c, state);
  if (c.move_files && is_plain_file(entry)) move_entry(entry, c, state);
  // The command comes last, with the path the entry had before it was moved.
  if (c.exec_command_set) run_entry_command(entry, *c.exec_command, state.interpreter_failed);
}
