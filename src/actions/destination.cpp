#include "actions/destination.h"

#include <string_view>

#include "console/messages.h"
#include "dos/case_fold.h"
#include "paths/normalise.h"
#include "run/run.h"
#include "walk/match.h"
#include "walk/select.h"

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
}

void dest_path_of(const FileEntry& entry, DestPath& out) {
  const SearchConfig& c = run.config;
  out.shown = c.dest_dir;
  if (out.shown.empty() || out.shown.back() != '\\') out.shown += '\\';
  out.host = out.shown;
  std::string_view shown_part = c.keep_tree ? path_below_start(entry) : entry_name(entry);
  out.shown += shown_part;
  // The host's spelling where the walk knows it: the names of the entry and of its
  // directories below the start path.
  std::size_t from = out.host.size();
  if (entry.dir != BY_PATH) {
    if (c.keep_tree && entry.path.size() > entry.base_len) out.host += entry.host_below;
    out.host += entry.host_name;
  }
  if (!equal_folded(std::string_view(out.host).substr(from), shown_part)) {
    out.host.resize(from);
    out.host += shown_part;
  }
}

namespace {

// The directory exists, or is reached through a link as typed paths may be.
bool dir_exists(const std::string& dir) {
  FindRecord rec;
  int saved = sys_error;
  bool found = sys_find_first(dir, FIND_ALL, rec) == 0;
  rec.state.reset();
  bool is_dir = found && (rec.attr & ATTR_DIRECTORY) != 0;
  if (found && !is_dir) {
    int handle = sys_open_dir(BY_PATH, dir);
    if (handle >= 0) {
      sys_close_dir(handle);
      is_dir = true;
    }
  }
  sys_error = saved;
  return is_dir;
}

void remember(PathList& list, const std::string& dir) {
  std::string pattern = fold_text(dir);
  pattern += "\\*";
  path_list_append(list, pattern);
}

}  // namespace

int ensure_dest_dirs(const std::string& path) {
  SearchConfig& c = run.config;
  if (!c.skip_paths.items.empty() && match_path_list(c.skip_paths, fold_text(path))) return 0;
  std::size_t slash = path.rfind('\\');
  // A drive's root always exists.
  if (slash == std::string::npos || slash == 0 || path[slash - 1] == ':') return 0;
  std::string dir = path.substr(0, slash);
  if (dir == run.dest_dir_known) return 0;
  if (dir_exists(dir)) {
    run.dest_dir_known = dir;
    return 0;
  }
  int above = ensure_dest_dirs(dir);
  if (above != 0) return above;
  if (!msg_confirm("Directory %s does not exist.  Create it ", fold_text(dir).c_str())) {
    remember(c.skip_paths, dir);
    return 2;
  }
  if (sys_mkdir(dir) != 0) {
    int reason = sys_error;
    remember(c.skip_paths, dir);
    sys_error = reason;
    return -1;
  }
  remember(c.not_fname_patterns, dir);
  return 0;
}
