#include "walk/walker.h"

#include <cstdint>

#include "console/messages.h"
#include "dos/case_fold.h"
#include "dos/search_pattern.h"
#include "paths/normalise.h"
#include "walk/read_ahead.h"

namespace {

// What an empty subdirectory list costs on the heap.
constexpr std::size_t kListCost = 16;

// Directories read ahead of the walk at most, when it reads ahead.
constexpr std::size_t kReadAheadWindow = 64;

// One start path's walk: what every level shares.
struct Walk {
  std::size_t base_len;  // length of the start path as shown
  DirReader& reader;
  const SearchConfig& config;
  const Produced& produced;
  WalkHooks& hooks;
};

// Where a walked directory is, for the identity of its entries: `name` in `parent` (or
// BY_PATH and its path). Looked up only when the run has produced something.
struct DirPlace {
  int parent;
  const std::string& name;
  bool known = false;
  std::uint64_t device = 0;
  bool produced = false;  // made by the run: none of its entries is offered
};

// Looks the directory up when the run has produced anything: its device, and whether the
// run made it.
void look_up_place(const Produced& produced, DirPlace& place) {
  if (produced.ids.empty()) return;
  int saved = sys_error;
  FileId id;
  if (sys_file_id(place.parent, place.name, id) == 0) {
    place.known = true;
    place.device = id.device;
    place.produced = produced.ids.count(id) != 0;
  }
  sys_error = saved;
}

// True when the run has placed the file `name` of the directory open as `dir`, found as
// `rec`: its identity comes from the directory read where that gives the file number,
// otherwise it is looked up.
bool was_placed(const Produced& produced, int dir, DirPlace& place, std::string_view name,
                const DirRecord& rec) {
  if (produced.ids.empty()) return false;
  int saved = sys_error;
  FileId id;
  bool found;
  if (rec.file_number != 0) {
    // The first copy may have come while this directory was being walked.
    if (!place.known) look_up_place(produced, place);
    id = FileId{place.device, rec.file_number};
    found = place.known;
  } else {
    found = sys_file_id(dir, std::string(name), id) == 0;
  }
  sys_error = saved;
  return found && produced.ids.count(id) != 0;
}

// The attribute, stamp and size of what the search found.
template <typename Record>
void take_record(FileEntry& entry, const Record& rec) {
  entry.attr = rec.attr;
  entry.time = rec.time;
  entry.date = rec.date;
  entry.size = rec.size;
}

// A directory that exists and cannot be read is reported; a missing one is not.
void report_unreadable(const std::string& shown) {
  if (sys_error == ERR_NOENT) return;
  std::string dir(shown, 0, shown.size() > 3 ? shown.size() - 1 : shown.size());
  msg_error("Cannot read directory %s: %s", dir.c_str(), sys_error_text(sys_error));
}

bool walk_dir_at(const Walk& walk, int parent, const std::string& name, const std::string& shown,
                 const std::string& full, const std::string& below);

// Offers every entry of the directory open as `dir`, then walks its subdirectories.
// `shown` and `full` end in a backslash; `below` is the directory below the start path
// as the host spells it. False when the walk of the directory was cut short (no
// memory), so that the directory is not removed.
bool walk_open_dir(const Walk& walk, int dir, DirPlace place, const std::string& shown,
                   const std::string& full, const std::string& below) {
  if (!sys_heap_take(kListCost)) {
    msg_warn("Insufficient memory for directory list.\n");
    walk.reader.skip_subdirectories(dir);
    return false;
  }
  // The subdirectories in the order met: `shown` and the host's name of each.
  PathList subdirs;
  FileEntry entry;
  entry.dir = dir;
  entry.base_len = walk.base_len;
  entry.full_dir = full;
  entry.host_below = below;
  entry.name_at = shown.size();
  const DirListing* listing = nullptr;
  if (walk.reader.read(listing) != 0) {
    report_unreadable(shown);
    listing = nullptr;
  }
  std::size_t count = listing != nullptr ? listing->records.size() : 0;
  // Every entry's path is `shown` and its name: the prefix stays from one to the next.
  entry.path.assign(shown);
  for (std::size_t k = 0; k < count; ++k) {
    const DirRecord& rec = listing->records[k];
    std::string_view name = listing->name(rec);
    bool is_dir = (rec.attr & ATTR_DIRECTORY) != 0;
    // What the run made is never offered; a directory it made is walked all the same.
    bool offered = !place.produced && (is_dir || !was_placed(walk.produced, dir, place, name, rec));
    if (!offered && !is_dir) continue;
    entry.path.resize(shown.size());
    entry.path += name;
    fold_in_place(entry.path, shown.size());
    entry.host_name.assign(name);
    take_record(entry, rec);
    if (is_dir) {
      entry.host_name.insert(0, shown);
      bool listed = path_list_append(subdirs, entry.host_name);
      entry.host_name.erase(0, shown.size());
      if (!listed) {
        msg_warn("Insufficient memory for directory list.\n");
        path_list_release(subdirs);
        sys_heap_release(kListCost);
        walk.reader.skip_subdirectories(dir);
        return false;
      }
    }
    if (offered) walk.hooks.entry(entry);
  }
  if (walk.config.recurse) {
    std::string sub_shown, sub_full, sub_below;
    for (std::size_t i = 0; i < subdirs.items.size(); ++i) {
      std::string name = subdirs.items[i].substr(shown.size());
      sub_shown.assign(shown);
      sub_shown += name;
      fold_in_place(sub_shown, shown.size());
      sub_shown += '\\';
      sub_full.assign(full);
      sub_full += name;
      fold_in_place(sub_full, full.size());
      sub_full += '\\';
      sub_below.assign(below);
      sub_below += name;
      sub_below += '\\';
      walk_dir_at(walk, dir, name, sub_shown, sub_full, sub_below);
      path_list_release_text(subdirs, i);
    }
  }
  path_list_release(subdirs);
  sys_heap_release(kListCost);
  return true;
}

// Walks directory `name` (the host's name) of the directory open as `parent`, shown as
// `shown` with the full path `full` (both ending in '\\'), and removes it afterwards when
// asked.
bool walk_dir_at(const Walk& walk, int parent, const std::string& name, const std::string& shown,
                 const std::string& full, const std::string& below) {
  if (walk.reader.is_excluded(full)) return false;
  int dir = walk.reader.open(parent, name, full);
  if (dir < 0) {
    report_unreadable(shown);
    return false;
  }
  DirPlace place{parent, name};
  look_up_place(walk.produced, place);
  bool complete = walk_open_dir(walk, dir, place, shown, full, below);
  walk.reader.close(dir);
  if (complete) walk.hooks.directory_done(WalkedDir{parent, name, shown, full});
  return complete;
}

}  // namespace

ReadAhead run_read_ahead(const SearchConfig& c) {
  // A run that changes the tree walks strictly in order; without recursion there is
  // nothing to read ahead.
  if (changes_tree(c) || !c.recurse) return {};
  int threads = sys_reader_threads();
  if (threads <= 1) return {};
  return ReadAhead{kReadAheadWindow, threads - 1};
}

void walk_start_path(const std::string& typed, const std::string& full_typed,
                     const SearchConfig& config, const Produced& produced, WalkHooks& hooks) {
  walk_start_path(typed, full_typed, config, produced, hooks, run_read_ahead(config));
}

void walk_start_path(const std::string& typed, const std::string& full_typed,
                     const SearchConfig& config, const Produced& produced, WalkHooks& hooks,
                     ReadAhead ahead) {
  std::string shown = typed;
  fold_in_place(shown);
  std::string full = full_typed;
  fold_in_place(full);
  DirReader reader(ahead,
                   FindWanted{config.reads_details, config.reads_attributes, config.reads_stamps},
                   config.recurse, config.excluded_dirs.items);
  if (reader.is_excluded(full)) return;
  Walk walk{shown.size(), reader, config, produced, hooks};
  bool at_root = full.size() == 3;
  if (at_root) {
    // A drive's root is walked without a look-up of its own, and never removed.
    int dir = reader.open(BY_PATH, full_typed, full);
    if (dir < 0) {
      if (sys_error != ERR_NODRIVE) report_unreadable(shown);
      return;
    }
    walk_open_dir(walk, dir, DirPlace{BY_PATH, full_typed}, shown, full, std::string());
    reader.close(dir);
    return;
  }
  // The start path itself: a directory to walk, or a single entry to offer.
  std::string target(full_typed, 0, full_typed.size() - 1);
  FindRecord rec;
  FindWanted wanted{config.reads_details, config.reads_attributes};
  if (sys_find_first(target, FIND_ALL, rec, wanted) != 0) return;
  rec.state.reset();
  std::string parent_path(target, 0, target.rfind('\\') + 1);
  bool pattern = has_wildcards(std::string_view(target).substr(parent_path.size()));
  if (pattern && (rec.attr & ATTR_DIRECTORY) != 0) return;  // a pattern names no directory
  int parent = sys_open_dir(BY_PATH, parent_path);
  if (parent < 0) return;
  DirPlace place{BY_PATH, parent_path};
  if ((rec.attr & ATTR_DIRECTORY) != 0) {
    walk_dir_at(walk, parent, rec.name, shown, full, std::string());
  } else {
    FileEntry entry;
    entry.path.assign(shown, 0, shown.size() - 1);
    entry.name_at = path_name_at(entry.path);
    entry.base_len = walk.base_len;
    std::string full_dir(full, 0, parent_path.size());
    entry.full_dir = full_dir;
    // A pattern names no entry of its own: acting on it fails as on DOS.
    if (!pattern) {
      entry.dir = parent;
      entry.host_name = rec.name;
    }
    take_record(entry, rec);
    // A file that an earlier start path's copies placed is not offered, nor one in a
    // directory they made.
    look_up_place(produced, place);
    if (!place.produced && !was_placed(produced, parent, place, rec.name, DirRecord{})) {
      walk.hooks.entry(entry);
    }
  }
  sys_close_dir(parent);
}
