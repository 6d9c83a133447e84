#include "walk/walker.h"

#include <cstdint>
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
  std::size_t base_len;  // length of the start path as shown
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
  ChunkSink* chunks;  // a worker's sink, for the parts of its subtree that others take
  // The paths of the directory being walked, each ending in '\': as shown, full (lower
  // case), and below the start path as the host spells it. A subdirectory's walk appends
  // its name and takes it off again, so what the walk keeps grows with the depth alone.
  std::string shown, full, below;
  DirListing listing;  // of the directory read last
  FileEntry entry;     // the entry offered last
  // With workers: the directories whose subdirectories this walk is going through,
  // outermost first, and the first of them that may still have some to offer.
  std::vector<struct Level*> levels;
  std::size_t offer_from = 0;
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

// A line about the directory `shown` (ending in '\\'): "NAME: ", `before`, the directory
// without its last backslash (a drive's root keeps it), `after` and a line end.
std::string directory_line(std::string_view before, const std::string& shown,
                           std::string_view after) {
  std::string text = program_name();
  text += ": ";
  text += before;
  text.append(shown, 0, shown.size() > 3 ? shown.size() - 1 : shown.size());
  text += after;
  text += '\n';
  return text;
}

// A directory that exists and cannot be read is reported; a missing one is not.
void report_unreadable(Sink& sink, const std::string& shown) {
  if (sys_error == ERR_NOENT) return;
  sink.error(directory_line("Cannot read directory ", shown,
                            std::string(": ") + sys_error_text(sys_error)));
}

// Host names of a directory that the DOS view cannot show are passed over, and never
// touched; their number is said. In a run that copies or moves that is a failure: the
// copy is incomplete.
void report_unshowable(Walk& walk, std::size_t count) {
  std::string after = ": " + std::to_string(count);
  after += count == 1 ? " name that the DOS view cannot show was passed over"
                      : " names that the DOS view cannot show were passed over";
  std::string text = directory_line("", walk.shown, after);
  const SearchConfig& c = walk.shared.config;
  if (c.copy_files || c.move_files) {
    walk.sink.error(text);
  } else {
    walk.sink.note(text);
  }
}

bool is_excluded(const SearchConfig& config, const std::string& full) {
  for (const std::string& excluded : config.excluded_dirs.items) {
    if (equal_folded(full, excluded)) return true;
  }
  return false;
}

// Appends a host name to a path as the DOS view shows it.
void append_folded(std::string& out, std::string_view name) {
  std::size_t from = out.size();
  out.append(name);
  fold_in_place(out, from);
}

// What a directory's list of subdirectories costs on the heap besides their paths.
constexpr std::size_t kNodeCost = 2 * sizeof(void*);

// The subdirectories met in a directory, by name, in the order met. Each costs the heap
// what a list node of its whole path does, until its walk is over.
class Subdirs {
 public:
  explicit Subdirs(std::size_t dir_path_size) : prefix_(dir_path_size) {}
  ~Subdirs() { sys_heap_release(held_); }
  Subdirs(const Subdirs&) = delete;
  Subdirs& operator=(const Subdirs&) = delete;
  // False, with sys_error, when the heap cannot take it.
  bool add(std::string_view name) {
    if (!sys_heap_take(cost(name))) return false;
    names_.emplace_back(name);
    held_ += cost(name);
    return true;
  }
  std::size_t size() const { return names_.size(); }
  const std::string& name(std::size_t i) const { return names_[i]; }
  // The walk of subdirectory `i` is over.
  void done(std::size_t i) {
    held_ -= cost(names_[i]);
    sys_heap_release(cost(names_[i]));
    std::string().swap(names_[i]);
  }

 private:
  std::size_t cost(std::string_view name) const { return kNodeCost + prefix_ + name.size() + 1; }
  std::size_t prefix_;
  std::vector<std::string> names_;
  std::size_t held_ = 0;
};

// Steps the walk's paths into subdirectory `name` (the host's name); gives what to step
// back out with.
struct PathMark {
  std::size_t shown, full, below;
};
PathMark enter(Walk& walk, std::string_view name) {
  PathMark mark{walk.shown.size(), walk.full.size(), walk.below.size()};
  append_folded(walk.shown, name);
  walk.shown += '\\';
  append_folded(walk.full, name);
  walk.full += '\\';
  walk.below += name;
  walk.below += '\\';
  return mark;
}
void leave(Walk& walk, PathMark mark) {
  walk.shown.resize(mark.shown);
  walk.full.resize(mark.full);
  walk.below.resize(mark.below);
}

bool walk_opened(Walk& walk, int parent, const std::string& name, int dir, int open_error);

// Walks directory `name` (the host's name) of the directory open as `parent`; the walk's
// paths are its own. False when it was not walked whole.
bool walk_dir_at(Walk& walk, int parent, const std::string& name) {
  if (is_excluded(walk.shared.config, walk.full)) return false;
  int dir = sys_open_dir(parent, name);
  return walk_opened(walk, parent, name, dir, sys_error);
}

// Writes the whole output of `subtree`, which a worker took, as it comes, then forgets it.
void write_subtree(Walk& walk, Subtree* subtree) {
  Chunk chunk;
  while (walk.shared.subtrees->next_chunk(subtree, chunk)) {
    std::size_t at = 0;
    for (const auto& [until, text] : chunk.errors) {
      walk.sink.lines(std::string_view(chunk.out).substr(at, until - at));
      // A failure among them counted when its worker met it.
      walk.sink.note(text);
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
    PathMark mark = enter(walk, mine->name);
    walk_opened(walk, parent, mine->name, mine->handle, mine->open_error);
    leave(walk, mark);
  } else if (walk.chunks == nullptr) {
    write_subtree(walk, subtree);
  } else {
    walk.chunks->hole(subtree);
  }
}

// A directory whose subdirectories a walk is going through: `dir` open, with the lengths
// of its paths, which begin the walk's paths while it goes through them.
struct Level {
  int dir;
  Subdirs& subdirs;
  std::size_t shown, full, below;
  std::vector<Subtree*> offered;  // by index; null when not offered
  std::size_t next_offer = 1;     // none before it may be offered any longer
};

// Offers the next subdirectory of `level` to the workers, opened here.
void offer_next(Walk& walk, Level& level) {
  std::size_t k = level.next_offer++;
  const std::string& name = level.subdirs.name(k);
  auto subtree = std::make_unique<Subtree>();
  subtree->full.assign(walk.full, 0, level.full);
  append_folded(subtree->full, name);
  subtree->full += '\\';
  if (is_excluded(walk.shared.config, subtree->full)) return;
  subtree->name = name;
  subtree->shown.assign(walk.shown, 0, level.shown);
  append_folded(subtree->shown, name);
  subtree->shown += '\\';
  subtree->below.assign(walk.below, 0, level.below);
  subtree->below += name;
  subtree->below += '\\';
  subtree->handle = sys_open_dir(level.dir, name);
  subtree->open_error = sys_error;
  if (level.offered.empty()) level.offered.resize(level.subdirs.size(), nullptr);
  level.offered[k] = subtree.get();
  walk.shared.subtrees->offer(subtree.release());
}

// While a worker waits for work, offers it the next subdirectory of the outermost level
// that has one: the largest pieces of work first, and soon written out.
void offer_work(Walk& walk) {
  Subtrees& subtrees = *walk.shared.subtrees;
  while (subtrees.wants_work()) {
    std::vector<Level*>& levels = walk.levels;
    while (walk.offer_from < levels.size() &&
           levels[walk.offer_from]->next_offer >= levels[walk.offer_from]->subdirs.size()) {
      ++walk.offer_from;
    }
    if (walk.offer_from == levels.size()) return;
    offer_next(walk, *levels[walk.offer_from]);
  }
}

// Walks the subdirectories of the directory open as `dir`, in order. With workers, each
// that has been offered is written as its worker walked it, or walked here when nobody
// took it.
void walk_subdirs(Walk& walk, int dir, Subdirs& subdirs) {
  std::size_t count = subdirs.size();
  bool shared = walk.shared.subtrees != nullptr;
  Level level{dir, subdirs, walk.shown.size(), walk.full.size(), walk.below.size(), {}, 1};
  if (shared) walk.levels.push_back(&level);
  for (std::size_t i = 0; i < count; ++i) {
    if (shared) {
      if (level.next_offer <= i) level.next_offer = i + 1;
      offer_work(walk);
    }
    if (!level.offered.empty() && level.offered[i] != nullptr) {
      reach_subtree(walk, dir, level.offered[i]);
    } else {
      PathMark mark = enter(walk, subdirs.name(i));
      walk_dir_at(walk, dir, subdirs.name(i));
      leave(walk, mark);
    }
    subdirs.done(i);
  }
  if (shared) {
    walk.levels.pop_back();
    if (walk.offer_from > walk.levels.size()) walk.offer_from = walk.levels.size();
  }
}

// Offers every entry of the directory open as `dir`, then walks its subdirectories. False
// when the walk of the directory was cut short (no memory), so that it is not removed.
bool walk_open_dir(Walk& walk, int dir, DirPlace& place) {
  const WalkShared& shared = walk.shared;
  const std::string& shown = walk.shown;
  if (!sys_heap_take(kListCost)) {
    walk.sink.error(warn_text("Insufficient memory for directory list.\n"));
    return false;
  }
  if (shared.subtrees != nullptr && walk.chunks == nullptr) shared.subtrees->met_directory();
  Subdirs subdirs(shown.size());
  FileEntry& entry = walk.entry;
  entry.dir = dir;
  entry.base_len = shared.base_len;
  entry.full_dir = walk.full;
  entry.host_below = walk.below;
  entry.name_at = shown.size();
  std::size_t count = 0;
  if (walk.chunks == nullptr) shared.hooks.before_reading();
  if (sys_read_dir(dir, shared.wanted, walk.listing) != 0) {
    report_unreadable(walk.sink, shown);
  } else {
    count = walk.listing.records.size();
    if (walk.listing.unshowable > 0) report_unshowable(walk, walk.listing.unshowable);
  }
  const DirListing& listing = walk.listing;
  // Every entry's path is `shown` and its name: the prefix stays from one to the next.
  entry.path.assign(shown);
  for (std::size_t k = 0; k < count; ++k) {
    const DirRecord& rec = listing.records[k];
    std::string_view name = listing.name(rec);
    bool is_dir = (rec.attr & ATTR_DIRECTORY) != 0;
    // What the run made is never offered, and a directory it made is not walked: all
    // that it holds is the run's own.
    if (place.produced || was_placed(shared.produced, dir, place, name, rec)) continue;
    entry.path.resize(shown.size());
    append_folded(entry.path, name);
    entry.host_name.assign(name);
    take_record(entry, rec);
    if (is_dir && !subdirs.add(name)) {
      walk.sink.error(warn_text("Insufficient memory for directory list.\n"));
      sys_heap_release(kListCost);
      return false;
    }
    shared.hooks.entry(entry, walk.sink);
  }
  if (shared.config.recurse) walk_subdirs(walk, dir, subdirs);
  sys_heap_release(kListCost);
  return true;
}

// Walks directory `name` of the directory open as `parent`, opened as `dir` (or -1 with
// `open_error`); the walk's paths are its own. Tells the hooks when its walk was complete.
bool walk_opened(Walk& walk, int parent, const std::string& name, int dir, int open_error) {
  if (dir < 0) {
    sys_error = open_error;
    report_unreadable(walk.sink, walk.shown);
    return false;
  }
  DirPlace place{parent, name};
  look_up_place(walk.shared.produced, place);
  // A directory the run made (a start path of its own, or a level found after it was
  // listed) is neither walked nor done.
  if (place.produced) {
    sys_close_dir(dir);
    return false;
  }
  bool complete = walk_open_dir(walk, dir, place);
  sys_close_dir(dir);
  if (complete) {
    walk.shared.hooks.directory_done(WalkedDir{parent, name, walk.shown, walk.full}, walk.sink);
  }
  return complete;
}

// A worker's walk of a subtree that it took, into chunks.
void walk_subtree(const WalkShared& shared, Subtree& subtree) {
  ChunkSink sink(*shared.subtrees, subtree);
  Walk walk{shared, sink, &sink, subtree.shown, subtree.full, subtree.below, {}, {}, {}, 0};
  // Its parent may be closed by now: the hooks of such a walk use no parent handle.
  walk_opened(walk, BY_PATH, subtree.name, subtree.handle, subtree.open_error);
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
  fold_in_place(shown);
  std::string full = full_typed;
  fold_in_place(full);
  if (is_excluded(config, full)) return;
  FindWanted wanted{config.reads_details, config.reads_attributes, config.reads_stamps};
  WalkShared shared{shown.size(), config, produced, hooks, wanted, nullptr};
  std::unique_ptr<Subtrees> subtrees;
  if ((threads.workers > 0 || threads.inline_subtrees) && hooks.thread_safe()) {
    subtrees = std::make_unique<Subtrees>(
        threads.workers, threads.start_after, threads.buffer_cap, threads.inline_subtrees,
        [&shared](Subtree& subtree) { walk_subtree(shared, subtree); });
    shared.subtrees = subtrees.get();
  }
  Walk walk{shared, sink, nullptr, shown, full, std::string(), {}, {}, {}, 0};
  bool at_root = full.size() == 3;
  if (at_root) {
    // A drive's root is walked without a look-up of its own, and never removed.
    int dir = sys_open_dir(BY_PATH, full_typed);
    if (dir < 0) {
      if (sys_error != ERR_NODRIVE) report_unreadable(sink, shown);
      return;
    }
    DirPlace place{BY_PATH, full_typed};
    walk_open_dir(walk, dir, place);
    sys_close_dir(dir);
    return;
  }
  // The start path itself: a directory to walk, or a single entry to offer.
  std::string target(full_typed, 0, full_typed.size() - 1);
  hooks.before_reading();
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
    walk_dir_at(walk, parent, rec.name);
  } else {
    FileEntry entry;
    entry.path.assign(shown, 0, shown.size() - 1);
    entry.name_at = path_name_at(entry.path);
    entry.base_len = shared.base_len;
    // Folding may change lengths: the directory is what comes before the last name.
    std::string full_dir(full, 0, full.rfind('\\', full.size() - 2) + 1);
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
