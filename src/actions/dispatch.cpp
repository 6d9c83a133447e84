#include "actions/dispatch.h"

#include "cli/run.h"
#include "console/streams.h"

void act_on_entry(const FileEntry& entry) {
  if (run.config.print_mode != 0) {
    out_write(entry.path);
    out_write("\n");
  }
}
