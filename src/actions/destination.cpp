#include "actions/destination.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "actions/copy.h"
#include "console/messages.h"
#include "console/streams.h"
#include "dos/case_fold.h"
#include "walk/match.h"

void dest_path_of(const FileEntry& entry, const SearchConfig& c, DestPath& out) {
  std::size_t from = path_in_dir(entry, c.dest_dir, c.keep_tree, out.shown);
  out.below_at = from;
  std::string_view shown_part = std::string_view(out.shown).substr(from);
  // The host's spelling where the walk knows it: the names of the entry and of its
  // directories below the start path.
  std::string host;
  if (entry.dir != BY_PATH) {
    if (c.keep_tree && entry.path.size() > entry.base_len) host += entry.host_below;
    host += entry.host_name;
  }
  if (!equal_folded(host, shown_part)) host.assign(shown_part);
  std::size_t slash = host.rfind('\\');
  std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
  out.below.assign(host, 0, cut);
  out.name.assign(host, cut);
  out.source_dir = c.keep_tree ? entry.dir : BY_PATH;
}

namespace {

// The levels below dest_dir of a destination, as the host spells them.
std::vector<std::string_view> levels_of(const DestPath& dest) {
  std::vector<std::string_view> levels;
  std::string_view below = dest.below;
  for (std::size_t at = 0; at < below.size();) {
    std::size_t slash = below.find('\\', at);
    levels.push_back(below.substr(at, slash - at));
    at = slash + 1;
  }
  return levels;
}

// The shown path of level `k` below dest_dir (1 the first), or of the file itself for a
// `k` past the last level.
std::string_view shown_level(const DestPath& dest, std::size_t k) {
  std::string_view shown = dest.shown;
  std::size_t at = dest.below_at;
  for (std::size_t i = 0; i < k; ++i) {
    std::size_t slash = shown.find('\\', at);
    if (slash == std::string_view::npos) return shown;
    if (i + 1 == k) return shown.substr(0, slash);
    at = slash + 1;
  }
  return shown;
}

// The directory the user typed, as its path opens it: a drive's root keeps its
// backslash.
std::string typed_dir(const DestPath& dest) {
  std::string dir = dest.shown.substr(0, dest.below_at);
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

void remember(PathList& list, std::string_view dir) {
  std::string pattern = fold_text(dir);
  pattern += "\\*";
  path_list_append(list, pattern);
}

void note_made(int dir, const std::string& name, Produced& produced) {
  int saved = sys_error;
  FileId id;
  if (sys_file_id(dir, name, id) == 0) produced.dirs.insert(id);
  sys_error = saved;
}

// Reads the names of the level's directory, once; unfinished copies that ended runs left
// there go on the way.
void list_names(DestLevel& level, Destinations& d, Produced& produced) {
  if (level.listed) return;
  level.listed = true;
  copies_before_listing(d, produced, level.handle);
  int saved = sys_error;
  DirListing listing;
  FindWanted wanted{false, false, false};
  wanted.clear_left_temps = true;
  if (read_whole_dir(level.handle, wanted, listing) == 0) {
    for (const DirRecord& rec : listing.records) {
      std::string_view name = listing.name(rec);
      level.names.emplace(fold_text(name), std::string(name));
    }
  } else {
    level.unreadable = true;
  }
  sys_error = saved;
}

// The host's spelling of the entry `name` of the level's directory, exact or a twin that
// differs only by case; null when there is none.
const std::string* name_in(DestLevel& level, std::string_view name, Destinations& d,
                           Produced& produced) {
  list_names(level, d, produced);
  auto it = level.names.find(fold_text(name));
  return it != level.names.end() ? &it->second : nullptr;
}

// The levels below the typed directory whose handles the destination keeps open without
// a look at the limit; deeper, an eighth of the handles the program may hold, and beyond
// that it lets go of those above and opens them again when a file is bound for them,
// checked by identity.
constexpr std::size_t kHeldFree = 8;

bool holds_too_many(Destinations& d, std::size_t held) {
  if (held <= kHeldFree) return false;
  if (d.held_most == 0) {
    d.held_most =
        std::max(static_cast<std::size_t>(std::max(sys_handles_allowed(), 0)) / 8, kHeldFree);
  }
  return held > d.held_most;
}

// Closes a handle of the destination's, once the copies under way are settled when they
// may still place files through it.
void close_level_handle(Destinations& d, int handle) {
  if (!d.copies.empty()) {
    d.closing.push_back(handle);
  } else {
    sys_close_dir(handle);
  }
}

// Lets go of the handle of the shallowest level above `below` and below the typed
// directory, when more are open than the destination may hold: never of the deepest,
// where files go and the next level opens.
void hold_fewer(Destinations& d, std::size_t below) {
  std::size_t held = 0;
  for (const DestLevel& level : d.open) held += level.handle >= 0;
  if (!holds_too_many(d, held - 1)) return;
  for (std::size_t k = 1; k < below && k + 1 < d.open.size(); ++k) {
    DestLevel& level = d.open[k];
    if (level.handle < 0) continue;
    if (!level.id_known) level.id_known = dir_identity(level.handle, level.id);
    // A host that cannot tell a directory's identity keeps every handle.
    if (!level.id_known) return;
    close_level_handle(d, level.handle);
    level.handle = -1;
    return;
  }
}

// Opens level `k` again, which the destination let go of, down from the nearest level
// above it that is open by the names it went through, each the directory it left: a
// directory moved or replaced meanwhile steers nothing. False, with the reason, when it
// cannot be reached.
bool reach_again(Destinations& d, std::size_t k) {
  std::size_t from = k;
  while (from > 0 && d.open[from].handle < 0) --from;
  for (std::size_t at = from + 1; at <= k; ++at) {
    int handle = sys_open_dir(d.open[at - 1].handle, d.open[at].host);
    if (handle < 0) return false;
    FileId id;
    if (!dir_identity(handle, id) || id != d.open[at].id) {
      sys_close_dir(handle);
      sys_error = ERR_NOENT;
      return false;
    }
    d.open[at].handle = handle;
    hold_fewer(d, at);
  }
  return true;
}

// Opens the next level below what is open by the name `name` (the source's spelling) in
// the level above: the entry of that name there, exact or a twin that differs only by
// case, as the names of the level above tell (nothing is looked for that they do not
// hold). Never through a link. False with ERR_NOENT when there is none.
bool open_level(Destinations& d, std::string_view name, Produced& produced) {
  DestLevel& above = d.open.back();
  std::string host(name);
  list_names(above, d, produced);
  if (!above.unreadable) {
    const std::string* there = name_in(above, name, d, produced);
    if (there == nullptr) {
      sys_error = ERR_NOENT;
      return false;
    }
    host = *there;
  }
  int handle = sys_open_dir(above.handle, host);
  if (handle < 0) return false;
  DestLevel level;
  level.name = std::string(name);
  level.handle = handle;
  level.host = std::move(host);
  d.open.push_back(std::move(level));
  if (d.open.size() > kHeldFree + 1) hold_fewer(d, d.open.size() - 1);
  return true;
}

// Closes the levels from `keep` on; a level that copies under way may still place files
// in is closed once they are settled.
void close_from(Destinations& d, std::size_t keep) {
  while (d.open.size() > keep) {
    if (d.open.back().handle >= 0) close_level_handle(d, d.open.back().handle);
    d.open.pop_back();
  }
}

// Keeps open the levels that `levels` shares with what is open, and opens the typed
// directory when it is not. False when the typed directory cannot be opened.
bool keep_common(Destinations& d, const DestPath& dest,
                 const std::vector<std::string_view>& levels) {
  std::size_t same = 1;
  while (same < d.open.size() && same <= levels.size() && d.open[same].name == levels[same - 1]) {
    ++same;
  }
  // The deepest level kept is where the next files go: open again where it was let go,
  // in one step from the level below it while that is open.
  if (same < d.open.size() && d.open[same - 1].handle < 0 && d.open[same].handle >= 0) {
    int saved = sys_error;
    int up = sys_open_dir(d.open[same].handle, "..");
    FileId id;
    if (up >= 0 && dir_identity(up, id) && id == d.open[same - 1].id) {
      d.open[same - 1].handle = up;
    } else if (up >= 0) {
      sys_close_dir(up);
    }
    sys_error = saved;
  }
  close_from(d, same);
  if (!d.open.empty() && d.open.back().handle < 0) {
    int saved = sys_error;
    bool reached = reach_again(d, d.open.size() - 1);
    sys_error = saved;
    if (!reached) close_from(d, 0);
  }
  if (!d.open.empty()) return true;
  int saved = sys_error;
  int handle = sys_open_dir(BY_PATH, typed_dir(dest));
  sys_error = saved;
  if (handle < 0) return false;
  DestLevel level;
  level.handle = handle;
  d.open.push_back(std::move(level));
  return true;
}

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

// Whether the missing directory `dir` (as shown) is to be made: at once with -md, or
// after a question, which the reports of the copies under way come before.
bool agree_to_make(std::string_view dir, const SearchConfig& c, Destinations& d,
                   Produced& produced) {
  if (c.make_dirs) return true;
  settle_copies(d, produced);
  return msg_confirm("Directory %s does not exist.  Create it ", fold_text(dir).c_str()) != 0;
}

// Makes the directory that holds `path` (a path the user typed, or the first name below
// it) and those above it, top down, after a question each: 0, 2 or -1 as
// make_dest_dirs gives them.
int make_typed(std::string_view path, const SearchConfig& c, Destinations& d, Produced& produced) {
  const PathList& refused = d.refused;
  if (!refused.items.empty() && match_path_list(refused, fold_text(path))) return 0;
  std::size_t slash = path.rfind('\\');
  // A drive's root always exists.
  if (slash == std::string_view::npos || slash == 0 || path[slash - 1] == ':') return 0;
  std::string dir(path.substr(0, slash));
  if (dir_exists(dir)) return 0;
  int above = make_typed(dir, c, d, produced);
  if (above != 0) return above;
  if (!agree_to_make(dir, c, d, produced)) {
    remember(d.refused, dir);
    return 2;
  }
  if (sys_mkdir(dir) != 0) {
    int reason = sys_error;
    remember(d.refused, dir);
    sys_error = reason;
    return -1;
  }
  note_made(BY_PATH, dir, produced);
  return 0;
}

// Makes level `k` (1 the first below dest_dir) of the destination and those above it,
// top down, after a question each, and leaves it open: 0, 2 or -1 as make_dest_dirs
// gives them.
int make_level(const DestPath& dest, const std::vector<std::string_view>& levels, std::size_t k,
               const SearchConfig& c, Destinations& d, Produced& produced) {
  std::string_view shown = shown_level(dest, k);
  std::string_view inside = shown_level(dest, k + 1);
  const PathList& refused = d.refused;
  if (!refused.items.empty() && match_path_list(refused, fold_text(inside))) return 0;
  if (d.open.size() > k) return 0;
  if (d.open.size() == k && open_level(d, levels[k - 1], produced)) return 0;
  int above;
  if (k == 1) {
    above = make_typed(shown, c, d, produced);
    if (above == 0) keep_common(d, dest, levels);
  } else {
    above = make_level(dest, levels, k - 1, c, d, produced);
  }
  if (above != 0) return above;
  if (!agree_to_make(shown, c, d, produced)) {
    remember(d.refused, shown);
    return 2;
  }
  std::string name(levels[k - 1]);
  int made = -1;
  if (d.open.size() == k) {
    made =
        sys_mkdir(d.open.back().handle, name, dest.source_dir, static_cast<int>(levels.size() - k));
    if (made == 0) {
      d.open.back().names.emplace(fold_text(name), name);
      note_made(d.open.back().handle, name, produced);
    }
    if (made == 0 && !open_level(d, name, produced)) made = -1;
  } else {
    // The level above could not be made or was refused.
    sys_error = ERR_NOENT;
  }
  if (made != 0) {
    int reason = sys_error;
    remember(d.refused, shown);
    sys_error = reason;
    return -1;
  }
  // Made by this run: empty but for what the run puts there.
  d.open.back().listed = true;
  return 0;
}

// The missing directories that the destination needs, from the top down: the typed
// directory's missing levels, then those below it from the first that find_dest could
// not open.
std::vector<std::string> missing_dirs(const DestPath& dest, const Destinations& d) {
  std::vector<std::string> missing;
  std::size_t levels = levels_of(dest).size();
  std::size_t first = d.open.size();
  if (first == 0) {
    std::string dir = typed_dir(dest);
    while (dir.size() > 3 && !dir_exists(dir)) {
      missing.insert(missing.begin(), dir);
      dir.resize(dir.rfind('\\') == 2 ? 3 : dir.rfind('\\'));
    }
    first = 1;
  }
  for (std::size_t k = first; k <= levels; ++k) missing.emplace_back(shown_level(dest, k));
  return missing;
}

}  // namespace

void find_dest(const DestPath& dest, const SearchConfig&, Destinations& d, Produced& produced,
               DestPlace& place) {
  place = DestPlace();
  place.name = dest.name;
  std::vector<std::string_view> levels = levels_of(dest);
  if (!keep_common(d, dest, levels)) return;
  int saved = sys_error;
  while (d.open.size() <= levels.size()) {
    if (!open_level(d, levels[d.open.size() - 1], produced)) {
      sys_error = saved;
      return;
    }
  }
  sys_error = saved;
  DestLevel& level = d.open.back();
  place.dir = level.handle;
  list_names(level, d, produced);
  if (level.unreadable) {
    // The exact name alone can be looked for.
    place.exists = place.known = sys_file_id(place.dir, place.name, place.id) == 0;
  } else if (const std::string* there = name_in(level, dest.name, d, produced)) {
    place.name = *there;
    place.exists = true;
    place.known = sys_file_id(place.dir, place.name, place.id) == 0;
  }
  sys_error = saved;
}

int make_dest_dirs(const DestPath& dest, const SearchConfig& c, Destinations& d, Produced& produced,
                   DestPlace& place) {
  if (c.dry_run) {
    // Nothing is made: each directory that would be is said once, and taken as made.
    if (place.dir < 0) {
      for (std::string& dir : missing_dirs(dest, d)) {
        fold_in_place(dir);
        if (d.taken_as_made.insert(dir).second) out_line("    Would create directory ", dir);
      }
    }
    return 0;
  }
  std::vector<std::string_view> levels = levels_of(dest);
  int made;
  if (levels.empty()) {
    made = make_typed(dest.shown, c, d, produced);
    if (made == 0) keep_common(d, dest, levels);
  } else {
    made = make_level(dest, levels, levels.size(), c, d, produced);
  }
  if (made != 0) return made;
  if (d.open.size() != levels.size() + 1) {
    // Bound for a directory refused before.
    place.dir = -1;
    sys_error = ERR_NOENT;
    return 0;
  }
  DestLevel& level = d.open.back();
  if (place.dir != level.handle) {
    place.dir = level.handle;
    if (const std::string* there = name_in(level, dest.name, d, produced)) place.name = *there;
  }
  return 0;
}

void note_placed(Destinations& d, const DestPlace& place) {
  for (DestLevel& level : d.open) {
    if (level.handle == place.dir) {
      level.names.emplace(fold_text(place.name), place.name);
      return;
    }
  }
}

void record_placed(Produced& produced, int dir, const std::string& name, const FileId& file) {
  FileId where;
  if (dir_identity(dir, where)) produced.placed(where, name, file);
}

bool placed_by_run(const DestPlace& place, const Produced& produced) {
  if (!place.known || place.dir < 0 || produced.files.empty()) return false;
  FileId where;
  const FileId* placed =
      dir_identity(place.dir, where) ? produced.placed_as(where, place.name) : nullptr;
  return placed != nullptr && *placed == place.id;
}

void close_destinations(Destinations& d) {
  close_from(d, 0);
  close_left(d);
}

void close_left(Destinations& d) {
  for (int handle : d.closing) sys_close_dir(handle);
  d.closing.clear();
}
