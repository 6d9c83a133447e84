/*
 * Changes one entry's attributes in up to two host calls, each passing the whole attribute byte.
 */
#include "actions/attributes.h"

#include "console/messages.h"
#include "console/streams.h"

namespace {

// A dry run changes nothing after the line.
void set_attributes(const FileEntry& entry, std::uint8_t attr, bool dry) {
  if (dry) return;
  // A failed set does not stop the clear step, whose byte still builds on the set bits.
  if (sys_set_attr(entry.dir, entry_host_name(entry), attr) != 0) msg_error_line("    FAILED");
}

}  // namespace

void change_attributes(const FileEntry& entry, const SearchConfig& c) {
  std::uint8_t attr = entry.attr;
  if (c.attr_to_set.is_set) {
    out_line("ATTR_ON: ", entry.path);
    attr = static_cast<std::uint8_t>(attr | c.attr_to_set.mask);
    set_attributes(entry, attr, c.dry_run);
  }
  if (c.attr_to_clear.is_set) {
    out_line("ATTR_OFF: ", entry.path);
    // A bit in both masks ends cleared: 0x20, set 0x01, clear 0x01 gives 0x21, then 0x20.
    attr = static_cast<std::uint8_t>(attr & ~c.attr_to_clear.mask);
    set_attributes(entry, attr, c.dry_run);
  }
}
