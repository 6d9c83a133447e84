#include "actions/destination.h"

#include <string_view>

#include "console/messages.h"
#include "paths/normalise.h"
#include "run/run.h"

void parse_dest_arg(char** argv, int& index, bool& flag) {
  SearchConfig& config = run.config;
  const char* arg = argv[index + 1];
  std::string_view a = arg != nullptr ? arg : "";
  if (arg == nullptr || a.substr(0, 1) == "-" || a == ".") {
    config.dest_dir = run.current_dir;
  } else if (a == "..") {
    // The parent of the current directory; at a drive's root, the root itself.
    std::string dir(run.current_dir, 0, run.current_dir.size() - 1);
    std::size_t pos = dir.rfind('\\');
    config.dest_dir = pos == std::string::npos ? run.current_dir : dir.substr(0, pos + 1);
  } else {
    ++index;
    if (a.empty()) {
      // An empty destination (an unset variable in a script, say) names no directory.
      msg_usage("\"%s\" requires a directory argument.", argv[index - 1]);
    }
    normalise_path(run.current_dir, a, config.dest_dir);
  }
  flag = true;
  config.print_mode &= ~PRINT_DEFAULT;
}
