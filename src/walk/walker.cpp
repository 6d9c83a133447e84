#include "walk/walker.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "console/messages.h"
#include "dos/case_fold.h"
#include "dos/search_pattern.h"
#include "paths/normalise.h"
#include "walk/subtrees.h"

namespace {

// What an empty subdirectory list costs on the heap.
constexpr std::size_t kListCost = 16;

// What every thread that walks a start path shares.
struct WalkShared {
  std::size_t base_len;  // length of the start path as typed
  const SearchConfig& config;
  const Produced& produced;
  WalkHooks& hooks;
  FindWanted wanted;
  Subtrees* subtrees;  // null: the walk runs on one thread
};

// One thread's walk: on the walking thread, whose sink is the one the walk was given, or
// on a worker, whose sink gathers a subtree's chunks.
struct Walk {
  const WalkShared& shared;
  Sink& sink;
  ChunkSink* chunks;   // a worker's sink, for the parts of its subtree that others take
  DirListing listing;  // of the directory read last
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
void report_unreadable(Sink& sink, const std::string& shown) {
  if (sys_error == ERR_NOENT) return;
  std::string text = program_name();
  text += ": Cannot read directory ";
  text.append(shown, 0, shown.size() > 3 ? shown.size() - 1 : shown.size());
  text += ": ";
  text += sys_error_text(sys_error);
  text += '\n';
  sink.error(text);
}

bool is_excluded(const SearchConfig& config, const std::string& full) {
  for (const std::string& excluded : config.excluded_dirs.items) {
    if (equal_folded(full, excluded)) return true;
  }
  return false;
}

// Appends a host name to a path as the DOS view shows it: A-Z become a-z, eight bytes
// at a time, every other byte (UTF-8 ones too) as it is.
void append_folded(std::string& out, std::string_view name) {
  std::size_t from = out.size();
  out.append(name);
  char* at = out.data() + from;
  char* end = at + name.size();
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  for (; end - at >= 8; at += 8) {
    std::uint64_t x;
    std::memcpy(&x, at, 8);
    std::uint64_t low = x & (0x7F * kOnes);
    // The top bit of each byte: at least 'A', and not past 'Z', and an ASCII byte.
    std::uint64_t upper =
        (low + (0x80 - 'A') * kOnes) & ~(low + (0x80 - 'Z' - 1) * kOnes) & ~x & (0x80 * kOnes);
    x |= upper >> 2;
    std::memcpy(at, &x, 8);
  }
  for (; at != end; ++at) *at = fold_char(*at);
}

// The paths of subdirectory `name` (the host's name) of a directory with these paths.
struct ChildPaths {
  std::string shown, full, below;

  void of(const std::string& dir_shown, const std::string& dir_full, const std::string& dir_below,
          std::string_view name) {
    shown.assign(dir_shown);
    append_folded(shown, name);
    shown += '\\';
    full.assign(dir_full);
    append_folded(full, name);
    full += '\\';
    below.assign(dir_below);
    below += name;
    below += '\\';
  }
};

bool walk_opened(Walk& walk, int parent, const std::string& name, int dir, int open_error,
                 const std::string& shown, const std::string& full, const std::string& below);

// Walks directory `name` (the host's name) of the directory open as `parent`, shown as
// `shown` with the full path `full` (both ending in '\\'); `below` is its path below the
// start path as the host spells it. False when it was not walked whole.
bool walk_dir_at(Walk& walk, int parent, const std::string& name, const std::string& shown,
                 const std::string& full, const std::string& below) {
  if (is_excluded(walk.shared.config, full)) return false;
  int dir = sys_open_dir(parent, name);
  return walk_opened(walk, parent, name, dir, sys_error, shown, full, below);
}

// Writes the whole output of `subtree`, which a worker took, as it comes, then forgets it.
void write_subtree(Walk& walk, Subtree* subtree) {
  Chunk chunk;
  while (walk.shared.subtrees->next_chunk(subtree, chunk)) {
    std::size_t at = 0;
    for (const auto& [until, text] : chunk.errors) {
      walk.sink.lines(std::string_view(chunk.out).substr(at, until - at));
      walk.sink.error(text);
      at = until;
    }
    walk.sink.lines(std::string_view(chunk.out).substr(at));
    walk.sink.add_total(chunk.total);
    if (chunk.hole != nullptr) write_subtree(walk, chunk.hole);
  }
  delete subtree;
}

// Its turn has come for a subtree that this thread offered: walked here when nobody took
// it; otherwise written here on the walking thread, or, on a worker, left in its place for
// the walking thread to write.
void reach_subtree(Walk& walk, int parent, Subtree* subtree) {
  Subtrees& subtrees = *walk.shared.subtrees;
  if (subtrees.take_back(subtree)) {
    std::unique_ptr<Subtree> mine(subtree);
    walk_opened(walk, parent, mine->name, mine->handle, mine->open_error, mine->shown, mine->full,
                mine->below);
  } else if (walk.chunks == nullptr) {
    write_subtree(walk, subtree);
  } else {
    walk.chunks->hole(subtree);
  }
}

// Walks the subdirectories of the directory open as `dir`, in order; `subdirs` holds
// `shown` and the host's name of each. While a worker waits for work, the subdirectories
// farthest ahead are offered to it, each opened here first.
void walk_subdirs(Walk& walk, int dir, PathList& subdirs, const std::string& shown,
                  const std::string& full, const std::string& below) {
  std::size_t count = subdirs.items.size();
  Subtrees* subtrees = walk.shared.subtrees;
  std::vector<Subtree*> offered;  // by index, from `first_offered` on
  std::size_t first_offered = count;
  ChildPaths paths;
  for (std::size_t i = 0; i < count; ++i) {
    while (subtrees != nullptr && first_offered > i + 1 && subtrees->wants_work()) {
      std::size_t k = --first_offered;
      if (offered.empty()) offered.resize(count, nullptr);
      paths.of(shown, full, below, std::string_view(subdirs.items[k]).substr(shown.size()));
      if (is_excluded(walk.shared.config, paths.full)) continue;
      auto* subtree = new Subtree;
      subtree->name = subdirs.items[k].substr(shown.size());
      subtree->shown = paths.shown;
      subtree->full = paths.full;
      subtree->below = paths.below;
      subtree->handle = sys_open_dir(dir, subtree->name);
      subtree->open_error = sys_error;
      offered[k] = subtree;
      subtrees->offer(subtree);
    }
    if (i >= first_offered && offered[i] != nullptr) {
      reach_subtree(walk, dir, offered[i]);
    } else if (i < first_offered) {
      std::string name = subdirs.items[i].substr(shown.size());
      paths.of(shown, full, below, name);
      walk_dir_at(walk, dir, name, paths.shown, paths.full, paths.below);
    }
    path_list_release_text(subdirs, i);
  }
}

// Offers every entry of the directory open as `dir`, then walks its subdirectories.
// `shown` and `full` end in a backslash; `below` is the directory below the start path
// as the host spells it. False when the walk of the directory was cut short (no
// memory), so that the directory is not removed.
bool walk_open_dir(Walk& walk, int dir, DirPlace& place, const std::string& shown,
                   const std::string& full, const std::string& below) {
  const WalkShared& shared = walk.shared;
  if (!sys_heap_take(kListCost)) {
    walk.sink.error(warn_text("Insufficient memory for directory list.\n"));
    return false;
  }
  if (shared.subtrees != nullptr && walk.chunks == nullptr) shared.subtrees->met_directory();
  // The subdirectories in the order met: `shown` and the host's name of each.
  PathList subdirs;
  FileEntry entry;
  entry.dir = dir;
  entry.base_len = shared.base_len;
  entry.full_dir = full;
  entry.host_below = below;
  entry.name_at = shown.size();
  std::size_t count = 0;
  if (sys_read_dir(dir, shared.wanted, walk.listing) != 0) {
    report_unreadable(walk.sink, shown);
  } else {
    count = walk.listing.records.size();
  }
  const DirListing& listing = walk.listing;
  // Every entry's path is `shown` and its name: the prefix stays from one to the next.
  entry.path.assign(shown);
  for (std::size_t k = 0; k < count; ++k) {
    const DirRecord& rec = listing.records[k];
    std::string_view name = listing.name(rec);
    bool is_dir = (rec.attr & ATTR_DIRECTORY) != 0;
    // What the run made is never offered; a directory it made is walked all the same.
    bool offered =
        !place.produced && (is_dir || !was_placed(shared.produced, dir, place, name, rec));
    if (!offered && !is_dir) continue;
    entry.path.resize(shown.size());
    append_folded(entry.path, name);
    entry.host_name.assign(name);
    take_record(entry, rec);
    if (is_dir) {
      entry.host_name.insert(0, shown);
      bool listed = path_list_append(subdirs, entry.host_name);
      entry.host_name.erase(0, shown.size());
      if (!listed) {
        walk.sink.error(warn_text("Insufficient memory for directory list.\n"));
        path_list_release(subdirs);
        sys_heap_release(kListCost);
        return false;
      }
    }
    if (offered) shared.hooks.entry(entry, walk.sink);
  }
  if (shared.config.recurse) walk_subdirs(walk, dir, subdirs, shown, full, below);
  path_list_release(subdirs);
  sys_heap_release(kListCost);
  return true;
}

// Walks directory `name` of the directory open as `parent`, opened as `dir` (or -1 with
// `open_error`), and tells the hooks when its walk was complete.
bool walk_opened(Walk& walk, int parent, const std::string& name, int dir, int open_error,
                 const std::string& shown, const std::string& full, const std::string& below) {
  if (dir < 0) {
    sys_error = open_error;
    report_unreadable(walk.sink, shown);
    return false;
  }
  DirPlace place{parent, name};
  look_up_place(walk.shared.produced, place);
  bool complete = walk_open_dir(walk, dir, place, shown, full, below);
  sys_close_dir(dir);
  if (complete) walk.shared.hooks.directory_done(WalkedDir{parent, name, shown, full}, walk.sink);
  return complete;
}

// A worker's walk of a subtree that it took, into chunks.
void walk_subtree(const WalkShared& shared, Subtree& subtree) {
  ChunkSink sink(*shared.subtrees, subtree);
  Walk walk{shared, sink, &sink, {}};
  // Its parent may be closed by now: the hooks of such a walk use no parent handle.
  walk_opened(walk, BY_PATH, subtree.name, subtree.handle, subtree.open_error, subtree.shown,
              subtree.full, subtree.below);
  sink.finish();
}

}  // namespace

WalkThreads walk_threads(const SearchConfig& config, const WalkHooks& hooks) {
  WalkThreads threads;
  if (!hooks.thread_safe() || !config.recurse) return threads;
  threads.workers = sys_reader_threads() - 1;
  return threads;
}

void walk_start_path(const std::string& typed, const std::string& full_typed,
                     const SearchConfig& config, const Produced& produced, WalkHooks& hooks,
                     Sink& sink, WalkThreads threads) {
  std::string shown = typed;
  lower_case(shown);
  std::string full = full_typed;
  lower_case(full);
  if (is_excluded(config, full)) return;
  FindWanted wanted{config.reads_details, config.reads_attributes, config.reads_stamps};
  WalkShared shared{typed.size(), config, produced, hooks, wanted, nullptr};
  std::unique_ptr<Subtrees> subtrees;
  if ((threads.workers > 0 || threads.inline_subtrees) && hooks.thread_safe()) {
    subtrees = std::make_unique<Subtrees>(
        threads.workers, threads.start_after, threads.buffer_cap, threads.inline_subtrees,
        [&shared](Subtree& subtree) { walk_subtree(shared, subtree); });
    shared.subtrees = subtrees.get();
  }
  Walk walk{shared, sink, nullptr, {}};
  bool at_root = full.size() == 3;
  if (at_root) {
    // A drive's root is walked without a look-up of its own, and never removed.
    int dir = sys_open_dir(BY_PATH, full_typed);
    if (dir < 0) {
      if (sys_error != ERR_NODRIVE) report_unreadable(sink, shown);
      return;
    }
    DirPlace place{BY_PATH, full_typed};
    walk_open_dir(walk, dir, place, shown, full, std::string());
    sys_close_dir(dir);
    return;
  }
  // The start path itself: a directory to walk, or a single entry to offer.
  std::string target(full_typed, 0, full_typed.size() - 1);
  FindRecord rec;
  if (sys_find_first(target, FIND_ALL, rec,
                     FindWanted{config.reads_details, config.reads_attributes}) != 0) {
    return;
  }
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
    entry.base_len = shared.base_len;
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
      hooks.entry(entry, sink);
    }
  }
  sys_close_dir(parent);
}
