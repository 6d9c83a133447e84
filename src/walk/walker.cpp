#include "walk/walker.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "console/messages.h"
#include "console/shown.h"
#include "dos/case_fold.h"
#include "dos/search_pattern.h"
#include "paths/normalise.h"
#include "walk/subtrees.h"

namespace {

// What an empty subdirectory list costs on the heap.
constexpr std::size_t kListCost = 16;
// What a directory's list of subdirectories costs on the heap besides their paths.
constexpr std::size_t kNodeCost = 2 * sizeof(void*);
// The levels whose directories a walk keeps open at once, without a look at the limit.
// Deeper, the walking thread keeps a quarter of the handles that the program may hold
// (sys_handles_allowed), and its workers another quarter between them; beyond that, a
// walk lets go of the handles of the levels above (the first one kept) and opens each
// again when it comes back to it, checked by identity. A tree of any depth is walked
// within any limit of 64 open files or more, with room left for what the actions open.
constexpr std::size_t kHeldFree = 16;

// What every thread that walks a start path shares.
struct WalkShared {
  std::size_t base_len;  // length of the start path as shown
  const SearchConfig& config;
  const Produced& produced;
  WalkHooks& hooks;
  FindWanted wanted;
  // Each directory is read whole before any of its entries is offered: for a run that
  // may add names to the directories it walks, so that nothing it adds is offered.
  bool whole_dirs;
  // The hooks act on walked directories: a subtree's first directory is done by the
  // thread that walks it, through its parent's handle, which the offering thread keeps
  // open until then.
  bool acts_on_dirs;
  // The hooks only print every path, and nothing the run made is to be kept out.
  bool prints_paths;
  Subtrees* subtrees;  // null: the walk runs on one thread
  int workers;
  // sys_handles_allowed, asked once by the first walk that goes deeper than kHeldFree.
  mutable std::atomic<std::size_t> handles{0};
};

// A subdirectory met in a directory being walked: its name in the walk's text of names.
struct Subdir {
  std::uint32_t at;
  std::uint32_t size;
};

// A directory being walked: read, then its subdirectories walked one after another. The
// walk keeps one for every level from where it started down to the directory it is in,
// so what it holds grows with the depth and with the subdirectories of those levels
// alone, never with the size of a directory.
struct Level {
  int parent = BY_PATH;  // the directory where it was found
  int dir = -1;          // the directory, open
  // Its name, as the host spells it: the subdirectory `name` of the level above, or the
  // walk's first directory.
  std::uint32_t name = 0;
  std::uint32_t shown = 0, full = 0, below = 0;  // the lengths of its paths
  // Its subdirectories are the walk's subdirs[first, end); the next to walk is `next`,
  // and none before `next_offer` may be offered any longer.
  std::uint32_t first = 0, end = 0, next = 0, next_offer = 0;
  std::size_t held = 0;     // heap taken for the subdirectories not yet walked
  int takers = 0;           // subtrees offered that others walk with its handle
  bool listed = false;      // the heap took its list
  bool complete = true;     // every entry offered: the hooks hear when its walk is over
  bool ends_walked = true;  // not a drive's root, which never ends as a walked directory
  bool place_known = false;
  bool place_produced = false;  // made by the run: none of its entries is offered
  FileId id;                    // the directory's identity, when place_known
  // The identity of the directory open as `dir`, taken when that handle was let go (`dir`
  // is -1 then): what opens it again must find the very directory it left.
  bool own_id_known = false;
  FileId own_id;
  bool lost = false;  // it could not be reached again
};

constexpr std::uint32_t kFirstName = UINT32_MAX;

// One thread's walk: on the walking thread, whose sink is the one the walk was given, or
// on a worker, whose sink gathers a subtree's chunks.
struct Walk {
  Walk(const WalkShared& shared_, Sink& sink_, ChunkSink* chunks_, std::string shown_,
       std::string full_, std::string below_, std::string first_name_)
      : shared(shared_),
        sink(sink_),
        chunks(chunks_),
        shown(std::move(shown_)),
        full(std::move(full_)),
        below(std::move(below_)),
        first_name(std::move(first_name_)) {}
  const WalkShared& shared;
  Sink& sink;
  ChunkSink* chunks;  // a worker's sink, for the parts of its subtree that others take
  // The paths of the directory being walked, each ending in '\': as shown, full (lower
  // case), and below the start path as the host spells it. A subdirectory's walk appends
  // its name and takes it off again, so what the walk keeps grows with the depth alone.
  std::string shown, full, below;
  std::string first_name;  // the host's name of the directory where the walk starts
  DirListing listing;      // of the part read last
  FileEntry entry;         // the entry offered last
  std::deque<Level> levels;
  std::string subdir_names;  // of every level, each name followed by a '\0'
  std::vector<Subdir> subdirs;
  std::string name;  // a level's name, for the calls that take one
  // With workers: the subtrees offered, by the index of their subdirectory (null for one
  // not offered), and the first level that may still have some to offer.
  std::vector<Subtree*> offered;
  std::size_t offer_from = 0;
  // Levels whose directories are open, and the first level that may still be let go.
  std::size_t held = 0;
  std::size_t let_go_from = 1;
};

std::string_view subdir_name(const Walk& walk, std::uint32_t k) {
  return std::string_view(walk.subdir_names).substr(walk.subdirs[k].at, walk.subdirs[k].size);
}

// The host's name of a level, in walk.name.
const std::string& level_name(Walk& walk, const Level& level) {
  if (level.name == kFirstName) return walk.first_name;
  walk.name.assign(subdir_name(walk, level.name));
  return walk.name;
}

// Each subdirectory costs the heap what a list node of its whole path does, until its
// walk is over.
std::size_t subdir_cost(const Walk& walk, const Level& level, std::uint32_t k) {
  return kNodeCost + level.shown + walk.subdirs[k].size + 1;
}

// False, with sys_error, when the heap cannot take it.
bool add_subdir(Walk& walk, Level& level, std::string_view name) {
  Subdir sub{static_cast<std::uint32_t>(walk.subdir_names.size()),
             static_cast<std::uint32_t>(name.size())};
  std::size_t cost = kNodeCost + level.shown + name.size() + 1;
  if (!sys_heap_take(cost)) return false;
  walk.subdir_names.append(name);
  walk.subdir_names.push_back('\0');
  walk.subdirs.push_back(sub);
  level.held += cost;
  level.end = static_cast<std::uint32_t>(walk.subdirs.size());
  return true;
}

// The walk of subdirectory `k` of `level` is over.
void subdir_done(Walk& walk, Level& level, std::uint32_t k) {
  std::size_t cost = subdir_cost(walk, level, k);
  level.held -= cost;
  sys_heap_release(cost);
}

// Looks the level's directory up when the run has produced anything: its identity, and
// whether the run made it.
void look_up_place(Walk& walk, Level& level) {
  const Produced& produced = walk.shared.produced;
  if (produced.empty()) return;
  int saved = sys_error;
  if (sys_file_id(level.parent, level_name(walk, level), level.id) == 0) {
    level.place_known = true;
    level.place_produced = produced.dirs.count(level.id) != 0;
  }
  sys_error = saved;
}

// The identity of the entry `name` of the level's directory, found as `rec`: from the
// directory read where that gives the file number, otherwise looked up.
bool entry_id(const Level& level, std::string_view name, const DirRecord& rec, FileId& id) {
  if (rec.file_number != 0) {
    id = FileId{level.id.device, rec.file_number};
    return true;
  }
  int saved = sys_error;
  bool found = sys_file_id(level.dir, std::string(name), id) == 0;
  sys_error = saved;
  return found;
}

// True when the entry `name` of the level's directory, found as `rec`, is the run's own: a
// directory it made, or a file it placed under that name there that the name still holds.
// Another name of a placed file is not the run's.
bool was_placed(Walk& walk, Level& level, std::string_view name, const DirRecord& rec) {
  const Produced& produced = walk.shared.produced;
  if (produced.empty()) return false;
  // The first copy may have come while this directory was being walked.
  if (!level.place_known) look_up_place(walk, level);
  if (!level.place_known) return false;
  FileId id;
  if ((rec.attr & ATTR_DIRECTORY) != 0) {
    return !produced.dirs.empty() && entry_id(level, name, rec, id) && produced.dirs.count(id) != 0;
  }
  const FileId* placed = produced.placed_as(level.id, name);
  return placed != nullptr && entry_id(level, name, rec, id) && id == *placed;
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
// without its last backslash (a drive's root keeps it) as messages show it, `after` and
// a line end.
std::string directory_line(std::string_view before, const std::string& shown,
                           std::string_view after) {
  std::string text = program_name();
  text += ": ";
  text += before;
  text += shown_text(
      std::string_view(shown).substr(0, shown.size() > 3 ? shown.size() - 1 : shown.size()));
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

// Steps the walk's paths into subdirectory `name` (the host's name).
void enter(Walk& walk, std::string_view name) {
  std::size_t from = walk.shown.size();
  append_folded(walk.shown, name);
  walk.shown += '\\';
  // Both are folded: the name is folded once.
  walk.full.append(walk.shown, from, std::string::npos);
  walk.below += name;
  walk.below += '\\';
}
// Steps them back to those of `level`.
void leave(Walk& walk, const Level& level) {
  walk.shown.resize(level.shown);
  walk.full.resize(level.full);
  walk.below.resize(level.below);
}

// No memory for a subdirectory: the walk of the directory ends.
bool no_memory_for_subdir(Walk& walk) {
  walk.sink.error(warn_text("Insufficient memory for directory list.\n"));
  return false;
}

// With hooks that only print paths: the lines of the part read last, written straight
// into the sink, and its subdirectories noted; when one finds no memory, the lines of
// the entries before it.
bool print_part(Walk& walk, Level& level) {
  const DirListing& listing = walk.listing;
  std::size_t count = listing.records.size();
  for (std::size_t k = 0; k < count; ++k) {
    const DirRecord& rec = listing.records[k];
    if ((rec.attr & ATTR_DIRECTORY) != 0 && !add_subdir(walk, level, listing.name(rec))) {
      walk.sink.path_lines(walk.shown, listing, k);
      return no_memory_for_subdir(walk);
    }
  }
  walk.sink.path_lines(walk.shown, listing, count);
  return true;
}

// Offers the entries of the part of the level's directory read last, and notes its
// subdirectories. False when there was no memory for one: the walk of the directory ends.
bool offer_part(Walk& walk, Level& level) {
  const WalkShared& shared = walk.shared;
  if (shared.prints_paths) return print_part(walk, level);
  const DirListing& listing = walk.listing;
  FileEntry& entry = walk.entry;
  std::size_t prefix = walk.shown.size();
  for (const DirRecord& rec : listing.records) {
    // An interruption stops the walk at the next entry.
    if (sys_interrupted()) return true;
    std::string_view name = listing.name(rec);
    bool is_dir = (rec.attr & ATTR_DIRECTORY) != 0;
    // What the run made is never offered, and a directory it made is not walked: all
    // that it holds is the run's own.
    if (level.place_produced || was_placed(walk, level, name, rec)) continue;
    entry.path.resize(prefix);
    append_folded(entry.path, name);
    entry.host_name.assign(name);
    take_record(entry, rec);
    if (is_dir && !add_subdir(walk, level, name)) return no_memory_for_subdir(walk);
    shared.hooks.entry(entry, walk.sink);
  }
  return true;
}

// Reads the level's directory part by part, offering every entry and noting the
// subdirectories to walk afterwards. A directory whose walk is cut short (no memory) has
// none of its subdirectories walked, and is not complete.
void read_level(Walk& walk, Level& level) {
  const WalkShared& shared = walk.shared;
  if (!sys_heap_take(kListCost)) {
    walk.sink.error(warn_text("Insufficient memory for directory list.\n"));
    level.complete = false;
    return;
  }
  level.listed = true;
  if (shared.subtrees != nullptr && walk.chunks == nullptr) shared.subtrees->met_directory();
  if (!shared.prints_paths) {
    FileEntry& entry = walk.entry;
    entry.dir = level.dir;
    entry.base_len = shared.base_len;
    entry.full_dir = walk.full;
    entry.host_below = walk.below;
    entry.name_at = walk.shown.size();
    // Every entry's path is the directory's and its name: the prefix stays from one to
    // the next.
    entry.path.assign(walk.shown);
  }
  DirListing& listing = walk.listing;
  listing.clear();
  std::size_t unshowable = 0;
  bool fits = true;
  for (bool first = true; fits; first = false) {
    if (walk.chunks == nullptr) shared.hooks.before_reading(level.dir);
    int more = first ? sys_read_dir(level.dir, shared.wanted, listing)
                     : sys_read_dir_next(level.dir, shared.wanted, listing);
    if (more > 0 && shared.whole_dirs && !sys_interrupted()) continue;
    unshowable += listing.unshowable;
    if (more < 0) {
      report_unreadable(walk.sink, walk.shown);
      listing.clear();
    }
    fits = offer_part(walk, level);
    listing.clear();
    if (more <= 0) break;
    if (sys_interrupted()) {
      listing.search.state.reset();
      level.complete = false;
      break;
    }
  }
  // Said when the directory's entries have all been offered: only then is it known.
  if (unshowable > 0) report_unshowable(walk, unshowable);
  if (!fits) {
    listing.search.state.reset();
    level.complete = false;
  }
  if (!fits || !shared.config.recurse) level.next = level.end;
}

// True when the walk holds more levels open than it may.
bool holds_too_many(const Walk& walk) {
  if (walk.held <= kHeldFree) return false;
  const WalkShared& shared = walk.shared;
  std::size_t allowed = shared.handles.load(std::memory_order_relaxed);
  if (allowed == 0) {
    allowed = static_cast<std::size_t>(std::max(sys_handles_allowed(), 1));
    shared.handles.store(allowed, std::memory_order_relaxed);
  }
  std::size_t share = allowed / 4;
  if (walk.chunks != nullptr) share /= static_cast<std::size_t>(std::max(shared.workers, 1));
  return walk.held > std::max(share, kHeldFree);
}

// Lets go of the directory of the shallowest level above `below` that the walk needs
// no more until it comes back to it: never the first (which the others are opened again
// from), nor the deepest two (the one being walked, and the one that holds it), nor one
// whose handle others use (subtrees offered from it, or walked with it).
void let_go_one(Walk& walk, std::size_t below) {
  std::deque<Level>& levels = walk.levels;
  for (std::size_t k = walk.let_go_from; k < below && k + 2 < levels.size(); ++k) {
    Level& level = levels[k];
    if (level.dir < 0) {
      if (k == walk.let_go_from) ++walk.let_go_from;
      continue;
    }
    if (level.takers > 0 || level.next_offer > level.next) continue;
    int saved = sys_error;
    if (!level.own_id_known) level.own_id_known = sys_file_id(level.dir, ".", level.own_id) == 0;
    if (level.own_id_known) {
      sys_close_dir(level.dir);
      level.dir = -1;
      levels[k + 1].parent = -1;
      --walk.held;
      if (k == walk.let_go_from) ++walk.let_go_from;
    }
    // A host that cannot tell a directory's identity keeps every handle.
    sys_error = saved;
    return;
  }
}

// The level `k` that the walk let go of, reached again where it is the directory it left.
void hold_again(Walk& walk, std::size_t k, int dir) {
  walk.levels[k].dir = dir;
  if (k + 1 < walk.levels.size()) walk.levels[k + 1].parent = dir;
  ++walk.held;
  if (k < walk.let_go_from) walk.let_go_from = k;
}

// True when the directory open as `dir` is the one that `level` left.
bool is_level(int dir, const Level& level) {
  FileId id;
  return dir >= 0 && sys_file_id(dir, ".", id) == 0 && id == level.own_id;
}

// Opens the directory of level `k` again, which the walk let go of: in one step from the
// level below it while that is open, otherwise down from the nearest level above that is
// open, by the names the walk went through; each directory must be the one it left, so
// a directory moved or replaced meanwhile steers nothing. False when it cannot be
// reached: the levels from the first that could not be down to `k` are reported and
// walked no further, and the hooks never hear that they are done.
bool reach_again(Walk& walk, std::size_t k) {
  std::deque<Level>& levels = walk.levels;
  int saved = sys_error;
  if (k + 1 < levels.size() && levels[k + 1].dir >= 0) {
    int up = sys_open_dir(levels[k + 1].dir, "..");
    if (is_level(up, levels[k])) {
      hold_again(walk, k, up);
      sys_error = saved;
      return true;
    }
    if (up >= 0) sys_close_dir(up);
  }
  std::size_t from = k;
  while (from > 0 && levels[from].dir < 0) --from;
  for (std::size_t at = from + 1; at <= k; ++at) {
    int dir = sys_open_dir(levels[at - 1].dir, level_name(walk, levels[at]));
    int reason = sys_error;
    if (!is_level(dir, levels[at])) {
      if (dir >= 0) sys_close_dir(dir);
      for (std::size_t lost = at; lost <= k; ++lost) {
        levels[lost].lost = true;
        levels[lost].complete = false;
        levels[lost].next = levels[lost].end;
      }
      std::string shown(walk.shown, 0, levels[at].shown);
      walk.sink.error(directory_line("Cannot read directory ", shown,
                                     dir < 0 && reason != ERR_NOENT && reason != ERR_NOTDIR
                                         ? std::string(": ") + sys_error_text(reason)
                                         : std::string(": moved or replaced during the walk")));
      sys_error = saved;
      return false;
    }
    hold_again(walk, at, dir);
    // The levels above on the way go again as far as the limit asks.
    if (holds_too_many(walk)) let_go_one(walk, at);
  }
  sys_error = saved;
  return true;
}

// Starts the walk of directory `name` (kFirstName, or a subdirectory of the level above)
// of the directory open as `parent`, opened as `dir` (or -1 with `open_error`): the walk's
// paths are its own. False when it could not be opened.
bool open_level(Walk& walk, int parent, std::uint32_t name, int dir, int open_error,
                bool ends_walked = true) {
  if (dir < 0) {
    sys_error = open_error;
    report_unreadable(walk.sink, walk.shown);
    return false;
  }
  Level& level = walk.levels.emplace_back();
  level.parent = parent;
  level.dir = dir;
  level.name = name;
  level.shown = static_cast<std::uint32_t>(walk.shown.size());
  level.full = static_cast<std::uint32_t>(walk.full.size());
  level.below = static_cast<std::uint32_t>(walk.below.size());
  level.first = level.end = level.next = static_cast<std::uint32_t>(walk.subdirs.size());
  level.next_offer = level.first + 1;
  level.ends_walked = ends_walked;
  ++walk.held;
  if (holds_too_many(walk)) let_go_one(walk, walk.levels.size());
  look_up_place(walk, level);
  if (level.place_produced) {
    // A directory the run made (a start path of its own, or one made after its parent
    // was read) is neither walked nor done.
    level.complete = false;
    return true;
  }
  read_level(walk, level);
  return true;
}

// The walk of the deepest level is over: its directory is closed, the hooks hear of it
// when it was complete, and the walk goes on in the level above.
void finish_level(Walk& walk) {
  std::deque<Level>& levels = walk.levels;
  Level& level = levels.back();
  if (walk.shared.acts_on_dirs && walk.shared.subtrees != nullptr) {
    walk.shared.subtrees->wait_for_takers(level.takers);
  }
  sys_heap_release(level.held);
  if (level.listed) sys_heap_release(kListCost);
  // The level that holds it goes on from here, and its handle is the one the hooks act
  // through.
  std::size_t up_at = levels.size() - 2;
  if (levels.size() >= 2 && levels[up_at].dir < 0 && !levels[up_at].lost) {
    if (!reach_again(walk, up_at)) level.complete = false;
  }
  if (level.dir >= 0) {
    sys_close_dir(level.dir);
    --walk.held;
  }
  if (level.complete && level.ends_walked) {
    walk.shared.hooks.directory_done(
        WalkedDir{level.parent, level_name(walk, level), walk.shown, walk.full}, walk.sink);
  }
  if (level.first < walk.subdirs.size()) {
    walk.subdir_names.resize(walk.subdirs[level.first].at);
    walk.subdirs.resize(level.first);
    if (walk.offered.size() > level.first) walk.offered.resize(level.first);
  }
  std::uint32_t name = level.name;
  walk.levels.pop_back();
  if (walk.offer_from > walk.levels.size()) walk.offer_from = walk.levels.size();
  if (walk.let_go_from > walk.levels.size())
    walk.let_go_from = std::max<std::size_t>(walk.levels.size(), 1);
  if (walk.levels.empty()) return;
  Level& up = walk.levels.back();
  leave(walk, up);
  subdir_done(walk, up, name);
}

// Writes the whole output of `subtree`, which a worker took, as it comes, then forgets it.
void write_subtree(Walk& walk, Subtree* subtree) {
  Chunk chunk;
  while (walk.shared.subtrees->next_chunk(subtree, chunk)) {
    write_held(chunk, walk.sink);
    if (chunk.hole != nullptr) write_subtree(walk, chunk.hole);
  }
  delete subtree;
}

// Offers the next subdirectory of `level` to the workers, opened here.
void offer_next(Walk& walk, Level& level) {
  std::uint32_t k = level.next_offer++;
  std::string_view name = subdir_name(walk, k);
  auto subtree = std::make_unique<Subtree>(*walk.shared.subtrees);
  subtree->full.assign(walk.full, 0, level.full);
  append_folded(subtree->full, name);
  subtree->full += '\\';
  if (is_excluded(walk.shared.config, subtree->full)) return;
  if (walk.shared.hooks.walk_in_order(subtree->full)) return;
  subtree->name = name;
  subtree->shown.assign(walk.shown, 0, level.shown);
  append_folded(subtree->shown, name);
  subtree->shown += '\\';
  subtree->below.assign(walk.below, 0, level.below);
  subtree->below += name;
  subtree->below += '\\';
  subtree->parent = level.dir;
  if (walk.shared.acts_on_dirs) subtree->takers = &level.takers;
  subtree->handle = sys_open_dir(level.dir, subtree->name);
  subtree->open_error = sys_error;
  subtree->owner = sys_reader_token();
  if (walk.offered.size() < walk.subdirs.size()) walk.offered.resize(walk.subdirs.size(), nullptr);
  walk.offered[k] = subtree.get();
  walk.shared.subtrees->offer(subtree.release());
}

// While a worker waits for work, offers it the next subdirectory of the outermost level
// that has one: the largest pieces of work first, and soon written out.
void offer_work(Walk& walk) {
  Subtrees& subtrees = *walk.shared.subtrees;
  while (subtrees.wants_work()) {
    std::deque<Level>& levels = walk.levels;
    while (walk.offer_from < levels.size() &&
           levels[walk.offer_from].next_offer >= levels[walk.offer_from].end) {
      ++walk.offer_from;
    }
    // A level that the walk let go of offers nothing until it comes back to it.
    std::size_t k = walk.offer_from;
    while (k < levels.size() && (levels[k].dir < 0 || levels[k].next_offer >= levels[k].end)) ++k;
    if (k == levels.size()) return;
    offer_next(walk, levels[k]);
  }
}

// A taken subtree's handle that its offering thread opened, once its taker has one of
// its own.
void close_given(Subtree* subtree) {
  if (subtree->adopted && subtree->handle >= 0) sys_close_dir(subtree->handle);
}

// Its turn has come for subdirectory `k` of `level`, offered as `subtree`: walked here
// when nobody took it; otherwise written here on the walking thread, or, on a worker,
// left in its place for the walking thread to write.
void reach_subtree(Walk& walk, Level& level, std::uint32_t k, Subtree* subtree) {
  Subtrees& subtrees = *walk.shared.subtrees;
  if (subtrees.take_back(subtree)) {
    std::unique_ptr<Subtree> mine(subtree);
    enter(walk, subdir_name(walk, k));
    if (!open_level(walk, level.dir, k, mine->handle, mine->open_error)) {
      leave(walk, level);
      subdir_done(walk, level, k);
    }
    return;
  }
  close_given(subtree);
  if (walk.chunks == nullptr) {
    write_subtree(walk, subtree);
  } else {
    walk.chunks->hole(subtree);
  }
  subdir_done(walk, level, k);
}

// Goes on with the next subdirectory of the deepest level: walked here (from now on the
// deepest level), or, when it was offered, reached in its turn.
void walk_next_subdir(Walk& walk, Level& level) {
  std::uint32_t k = level.next++;
  if (walk.shared.subtrees != nullptr) {
    if (level.next_offer <= k) level.next_offer = k + 1;
    offer_work(walk);
    if (k < walk.offered.size() && walk.offered[k] != nullptr) {
      Subtree* subtree = walk.offered[k];
      walk.offered[k] = nullptr;
      reach_subtree(walk, level, k, subtree);
      return;
    }
  }
  enter(walk, subdir_name(walk, k));
  bool walked = false;
  if (!is_excluded(walk.shared.config, walk.full)) {
    walk.name.assign(subdir_name(walk, k));
    int dir = sys_open_dir(level.dir, walk.name);
    walked = open_level(walk, level.dir, k, dir, sys_error);
  }
  if (!walked) {
    leave(walk, level);
    subdir_done(walk, level, k);
  }
}

void stop_walk(Walk& walk);

// Walks directory `first_name` of the directory open as `parent`, opened as `dir` (or -1
// with `open_error`), and everything below it, in walk order; the walk's paths are its
// own. False when an interruption stopped it (stop_walk).
bool walk_tree(Walk& walk, int parent, int dir, int open_error, bool ends_walked = true) {
  if (!open_level(walk, parent, kFirstName, dir, open_error, ends_walked)) return true;
  while (!walk.levels.empty()) {
    if (sys_interrupted()) {
      stop_walk(walk);
      return false;
    }
    Level& level = walk.levels.back();
    if (level.next < level.end) {
      walk_next_subdir(walk, level);
    } else {
      finish_level(walk);
    }
  }
  return true;
}

// An interruption stops the walk on this thread where it is. What workers did in the
// subtrees that lie ahead, in walk order, is written out here on the walking thread, or
// on a worker left in its place for the walking thread to write, with the rest of its
// own; a subtree that nobody took is not walked. Every subtree's worker stops at its
// next step too, so none is waited for long. The walk's directories are closed, and
// none of them is done.
void stop_walk(Walk& walk) {
  // What the walking thread had begun and not finished is said first.
  if (walk.chunks == nullptr) msg_interrupted();
  Subtrees* subtrees = walk.shared.subtrees;
  for (auto level = walk.levels.rbegin(); level != walk.levels.rend(); ++level) {
    for (std::uint32_t k = level->first;
         subtrees != nullptr && k < level->end && k < walk.offered.size(); ++k) {
      Subtree* subtree = walk.offered[k];
      if (subtree == nullptr) continue;
      walk.offered[k] = nullptr;
      if (subtrees->take_back(subtree)) {
        delete subtree;
        continue;
      }
      close_given(subtree);
      if (walk.chunks == nullptr) {
        write_subtree(walk, subtree);
      } else {
        walk.chunks->hole(subtree);
      }
    }
  }
  for (const Level& level : walk.levels) {
    sys_heap_release(level.held);
    if (level.listed) sys_heap_release(kListCost);
    sys_close_dir(level.dir);
  }
  walk.levels.clear();
}

// A worker's walk of a subtree that it took, into chunks.
void walk_subtree(const WalkShared& shared, Subtree& subtree) {
  ChunkSink sink(*shared.subtrees, subtree);
  Walk walk(shared, sink, &sink, subtree.shown, subtree.full, subtree.below, subtree.name);
  // Its parent stays open for it only when the hooks act on directories, which alone use
  // it.
  if (subtree.adopted) {
    walk_tree(walk, subtree.own_parent, subtree.own_handle, subtree.open_error);
    if (subtree.own_parent >= 0) sys_close_dir(subtree.own_parent);
  } else {
    walk_tree(walk, subtree.parent, subtree.handle, subtree.open_error);
  }
  sink.finish();
}

}  // namespace

int walk_start_path(const std::string& typed, const std::string& full_typed,
                    const SearchConfig& config, const Produced& produced, WalkHooks& hooks,
                    Sink& sink, WalkThreads threads) {
  std::string shown = typed;
  fold_in_place(shown);
  std::string full = full_typed;
  fold_in_place(full);
  if (is_excluded(config, full)) return ERR_NONE;
  FindWanted wanted{config.reads_details, config.reads_attributes, config.reads_stamps};
  bool whole_dirs = config.copy_files || config.move_files || config.exec_command_set;
  bool prints_paths = hooks.prints_every_path() && produced.empty();
  WalkShared shared{shown.size(),
                    config,
                    produced,
                    hooks,
                    wanted,
                    whole_dirs,
                    hooks.acts_on_directories(),
                    prints_paths,
                    nullptr,
                    threads.workers != nullptr ? threads.workers->wanted() : 0};
  std::unique_ptr<Subtrees> subtrees;
  if (threads.workers != nullptr || threads.inline_subtrees) {
    subtrees =
        std::make_unique<Subtrees>(threads.workers, threads.start_after, threads.buffer_cap,
                                   [&shared](Subtree& subtree) { walk_subtree(shared, subtree); });
    shared.subtrees = subtrees.get();
  }
  Walk walk(shared, sink, nullptr, shown, full, std::string(), std::string());
  bool at_root = full.size() == 3;
  if (at_root) {
    // A drive's root is walked without a look-up of its own, and never removed.
    int dir = sys_open_dir(BY_PATH, full_typed);
    if (dir < 0) {
      if (sys_error == ERR_NODRIVE || sys_error == ERR_NOENT) return sys_error;
      report_unreadable(sink, shown);
      return ERR_NONE;
    }
    walk.first_name = full_typed;
    walk_tree(walk, BY_PATH, dir, 0, false);
    return ERR_NONE;
  }
  // The start path itself: a directory to walk, or a single entry to offer.
  std::string target(full_typed, 0, full_typed.size() - 1);
  hooks.before_reading(BY_PATH);
  FindRecord rec;
  std::string parent_path(target, 0, target.rfind('\\') + 1);
  bool pattern = has_wildcards(std::string_view(target).substr(parent_path.size()));
  if (sys_find_first(target, FIND_ALL, rec,
                     FindWanted{config.reads_details, config.reads_attributes}) != 0) {
    // A start path that is not there is its caller's to say, but a pattern that matches
    // nothing in a directory that is there says nothing; one in a directory that cannot
    // be searched is reported as that directory.
    if (sys_error == ERR_NODRIVE) return ERR_NODRIVE;
    if (sys_error == ERR_NOENT) {
      if (!pattern) return ERR_NOENT;
      int dir = sys_open_dir(BY_PATH, parent_path);
      if (dir < 0) return ERR_NOENT;
      sys_close_dir(dir);
      return ERR_NONE;
    }
    std::size_t cut = shown.rfind('\\', shown.size() - 2);
    report_unreadable(sink,
                      cut == std::string::npos ? shown.substr(0, 2) : shown.substr(0, cut + 1));
    return ERR_NONE;
  }
  rec.state.reset();
  if (pattern && (rec.attr & ATTR_DIRECTORY) != 0) return ERR_NONE;  // a pattern names no directory
  int parent = sys_open_dir(BY_PATH, parent_path);
  if (parent < 0) return ERR_NONE;
  if ((rec.attr & ATTR_DIRECTORY) != 0) {
    walk.first_name = rec.name;
    int dir = sys_open_dir(parent, rec.name);
    walk_tree(walk, parent, dir, sys_error);
  } else {
    FileEntry& entry = walk.entry;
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
    walk.first_name = parent_path;
    Level place;
    place.dir = parent;
    place.name = kFirstName;
    look_up_place(walk, place);
    if (!place.place_produced && !was_placed(walk, place, rec.name, DirRecord{})) {
      hooks.entry(entry, sink);
    }
  }
  sys_close_dir(parent);
  return ERR_NONE;
}
