#include "actions/destination.h"

#include <string_view>

#include "console/messages.h"
#include "dos/case_fold.h"
#include "walk/match.h"

void dest_path_of(const FileEntry& entry, const SearchConfig& c, DestPath& out) {
  std::size_t from = path_in_dir(entry, c.dest_dir, c.keep_tree, out.shown);
  std::string_view shown_part = std::string_view(out.shown).substr(from);
  out.host.assign(out.shown, 0, from);
  // The host's spelling where the walk knows it: the names of the entry and of its
  // directories below the start path.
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

void note_produced(const std::string& shown, const std::string& host, const SearchConfig& config,
                   Produced& produced) {
  for (const std::string& start : config.start_full) {
    if (shown.size() > start.size() &&
        equal_folded(std::string_view(shown).substr(0, start.size()), start)) {
      int saved = sys_error;
      FileId id;
      if (sys_file_id(BY_PATH, host, id) == 0) produced.ids.insert(id);
      sys_error = saved;
      return;
    }
  }
}

int ensure_dest_dirs(const std::string& path, const SearchConfig& config,
                     Destinations& destinations, Produced& produced) {
  const PathList& refused = destinations.refused;
  if (!refused.items.empty() && match_path_list(refused, fold_text(path))) return 0;
  std::size_t slash = path.rfind('\\');
  // A drive's root always exists.
  if (slash == std::string::npos || slash == 0 || path[slash - 1] == ':') return 0;
  std::string dir = path.substr(0, slash);
  if (dir == destinations.known_dir) return 0;
  if (dir_exists(dir)) {
    destinations.known_dir = dir;
    return 0;
  }
  int above = ensure_dest_dirs(dir, config, destinations, produced);
  if (above != 0) return above;
  if (!msg_confirm("Directory %s does not exist.  Create it ", fold_text(dir).c_str())) {
    remember(destinations.refused, dir);
    return 2;
  }
  if (sys_mkdir(dir) != 0) {
    int reason = sys_error;
    remember(destinations.refused, dir);
    sys_error = reason;
    return -1;
  }
  note_produced(fold_text(dir), dir, config, produced);
  return 0;
}
