#include "actions/copy.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "console/messages.h"
#include "console/streams.h"
#include "dos/case_fold.h"
#include "walk/match.h"
#include "walk/select.h"

namespace {

// The program's own copy buffer: as large as the free memory allows while leaving 100
// bytes, at most 32767 bytes; none with less than 612 bytes free.
constexpr std::uint32_t kBufferMax = 32767;
constexpr std::uint32_t kBufferLeave = 100;
constexpr std::uint32_t kBufferLeast = 512;
// What one call of the kernel's copy moves at most, so that an interruption is taken
// between two of them.
constexpr std::size_t kKernelStep = std::size_t{8} << 20;

// The buffer of one copy, taken from the program's heap for the time of the copy. The
// memory itself is kept for the next copy.
class CopyBuffer {
 public:
  explicit CopyBuffer(std::size_t size) : size_(size) {
    taken_ = sys_heap_take(size);
    if (taken_ && memory().size() < size) memory().resize(size);
  }
  ~CopyBuffer() {
    if (taken_) sys_heap_release(size_);
  }
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
  bool taken() const { return taken_; }
  char* data() { return memory().data(); }
  std::size_t size() const { return size_; }

 private:
  static std::vector<char>& memory() {
    static std::vector<char> bytes;
    return bytes;
  }
  std::size_t size_;
  bool taken_;
};

// The progress of one copy on standard error when that is a terminal: shown once the
// copy has run for a second, redrawn four times a second, and erased before anything
// else is written there and when the copy ends, so that the action lines and messages
// stay as they are.
class CopyProgress {
 public:
  explicit CopyProgress(const FileEntry& source) : source_(source), start_(Clock::now()) {}
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  void advance(long bytes) {
    copied_ += static_cast<std::uint64_t>(bytes);
    Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - drawn_ < std::chrono::milliseconds(250)) {
      return;
    }
    if (!looked_) look_up();
    if (!shown_) return;
    drawn_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    std::string line = "    " + amount(static_cast<double>(copied_));
    if (size_ > 0) {
      std::uint64_t percent = copied_ >= size_ ? 100 : copied_ * 100 / size_;
      line += " of " + amount(static_cast<double>(size_)) + " (" + std::to_string(percent) + "%)";
    }
    line += ", " + amount(static_cast<double>(copied_) / seconds) + "/s";
    err_show_transient(line);
  }

  void erase() { err_erase_transient(); }

 private:
  using Clock = std::chrono::steady_clock;

  // Whether the line is shown at all, and the size of the source, asked once.
  void look_up() {
    looked_ = true;
    int saved = sys_error;
    shown_ = sys_is_terminal(2);
    const std::string& name = entry_host_name(source_);
    FindRecord rec;
    for (int found =
             sys_find_first(source_.dir, name, FIND_ALL, rec, FindWanted{true, false, false});
         found == 0 && shown_; found = sys_find_next(rec)) {
      // The entry itself, never a twin that differs from it only by case.
      if (source_.dir == BY_PATH || rec.name == name) {
        size_ = rec.size;
        break;
      }
    }
    sys_error = saved;
  }

  // "512 B", "1.5 KiB", "312.5 MiB", "1.0 GiB" and on.
  static std::string amount(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
      bytes /= 1024;
      ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
  }

  const FileEntry& source_;
  Clock::time_point start_;
  Clock::time_point drawn_{};
  std::uint64_t copied_ = 0;
  std::uint64_t size_ = 0;  // 0 when not known
  bool looked_ = false;
  bool shown_ = false;
};

void copy_data(struct DataCopy& job, char* buffer, std::size_t size, CopyProgress* progress);

// The copy of one file's data into a new file that takes its destination's place when
// it is complete, and what went wrong: on the walking thread, or on a worker.
struct DataCopy : Task {
  // On a worker: with a buffer of its own where the kernel cannot copy.
  void run() override { copy_data(*this, nullptr, 0, nullptr); }

  int from = -1;      // the source, open: closed by the copy
  int dir = -1;       // the destination's directory, open
  std::string name;   // the host's name that the copy takes there
  bool over = false;  // it replaces an old file
  CopyCarry carry;
  const FileEntry* source = nullptr;  // for the stored attributes of a move, else null
  CopiedSource* moving = nullptr;     // for a move: made durable, and told so
  std::string source_path;            // as shown, for the reports
  std::string dest_shown;
  // The report's text when the copy failed (null when it was placed), with the path it
  // names, and the platform's reason.
  const char* failure = nullptr;
  bool names_source = false;
  int error = ERR_NONE;
  bool stopped = false;  // by an interruption: nothing to report
  FileId placed;
};

// Copies the data as `job` says, with `buffer` where the kernel cannot copy (null: one of
// its own) and `progress` (or null) told of each step. Reports nothing: a failure is in
// `job`. With `progress`, on the walking thread, an interruption stops the copy between
// two steps, and the new file goes; a worker goes on to the end, since the walking thread
// waits for its copies before the run ends.
void copy_data(DataCopy& job, char* buffer, std::size_t size, CopyProgress* progress) {
  std::vector<char> own;
  TempFile temp;
  auto fail = [&](const char* failure, bool names_source) {
    job.failure = failure;
    job.names_source = names_source;
    job.error = sys_error;
    if (progress != nullptr) progress->erase();
    if (job.from >= 0) sys_close(job.from);
    sys_discard_temp(temp);
  };
  if (sys_create_temp(job.dir, job.name, job.from, temp) < 0 ||
      (job.over && sys_take_place_of(temp) != 0)) {
    // A folder that takes no new file, or where the old one may not be replaced, may
    // still let the runner write the old file itself: it is emptied and written over.
    // When it may not, the first refusal is the reason.
    int reason = sys_error;
    sys_discard_temp(temp);
    if (!job.over || reason != ERR_ACCES || sys_open_in_place(job.dir, job.name, temp) < 0) {
      sys_error = reason;
      fail("Open error on destination file: %s", false);
      return;
    }
  }
  temp.durable = job.moving != nullptr;
  // The kernel's copy where the host has one; the buffer where it has not, or stops.
  bool kernel = true;
  bool copied = false;
  for (;;) {
    if (progress != nullptr && sys_interrupted()) {
      fail(nullptr, false);
      job.stopped = true;
      return;
    }
    if (kernel) {
      long moved = sys_copy_data(job.from, temp.handle, kKernelStep);
      if (moved > 0) {
        copied = true;
        if (progress != nullptr) progress->advance(moved);
        continue;
      }
      if (moved == 0 && copied) break;
      kernel = false;
      if (buffer == nullptr) {
        own.resize(kBufferMax);
        buffer = own.data();
        size = own.size();
      }
    }
    long n = sys_read(job.from, buffer, size);
    if (n == 0) break;
    if (n < 0) {
      fail("Read error on %s", true);
      return;
    }
    if (sys_write(temp.handle, buffer, static_cast<std::size_t>(n)) != n) {
      fail("Write error on %s ", false);
      return;
    }
    if (progress != nullptr) progress->advance(n);
  }
  if (progress != nullptr) progress->erase();
  if (job.carry.stamp) sys_copy_stamp(job.from, temp.handle);
  if (job.carry.attributes) {
    sys_copy_attributes(job.source->dir, entry_host_name(*job.source), temp);
  }
  sys_close(job.from);
  job.from = -1;
  // Data that the host could not store shows at the latest when the file is closed.
  int placed = sys_place_temp(temp, job.placed);
  if (placed < 0) {
    fail("Write error on %s ", false);
  } else if (job.moving != nullptr) {
    job.moving->durable = placed == 0;
    job.moving->error = sys_error;
  }
}

// Reports a failed copy under its line.
void report_copy(const DataCopy& job) {
  sys_error = job.error;
  msg_report(job.failure, job.names_source ? job.source_path.c_str() : job.dest_shown.c_str());
}

// The most that a worker copies of one file: a larger file is copied by the walking
// thread, which shows its progress.
constexpr std::uint64_t kWorkerMost = std::uint64_t{4} << 20;
// The most copies handed over before the walking thread waits for them all.
constexpr std::size_t kWorkersHeldMost = 256;
// The most copies unfinished at once: the walking thread waits for half of them beyond.
constexpr std::size_t kUnfinishedMost = 32;
// The most destination directories that the walk has left held open for copies under way.
constexpr std::size_t kLeftOpenMost = 64;
// The room that a destination's file system must keep besides the copies under way for
// one more to go to a worker: closer to full, copies go one at a time, so that a full
// disk fails the same files as on one thread.
constexpr std::uint64_t kRoomLeast = std::uint64_t{64} << 20;
// What a file takes on a disk besides its bytes, at most, and the block it is rounded to.
constexpr std::uint64_t kFileBlock = 4096;
// The copies of a run that the walking thread makes itself before it hands any over: a
// run of a few files never pays for starting the workers.
constexpr std::size_t kFirstOwn = 8;

// Copies go to the workers (run/workers) as tasks of one batch, in walk order, while the
// walking thread goes on: it asks the questions and writes the lines, and it settles the
// copies (waits for them all, and writes each failure under its line) before it reads a
// directory they place files in, asks, or ends, so that every line and every report
// comes in walk order, as from one thread. The destination directories they write in
// stay open until then.

std::string pending_key(const FileId& dir, std::string_view name) {
  std::string key = std::to_string(dir.device);
  key += ':';
  key += std::to_string(dir.number);
  key += '/';
  key += fold_text(name);
  return key;
}

// The identity of the destination directory open as `dir`, looked up once while copies
// are under way; null when it cannot be looked up.
const FileId* dest_dir_id(CopiesUnderWay& run, int dir) {
  for (const CopiesUnderWay::DestDir& seen : run.dirs) {
    if (seen.handle == dir) return seen.known ? &seen.id : nullptr;
  }
  CopiesUnderWay::DestDir seen{dir, false, FileId{}};
  int saved = sys_error;
  seen.known = sys_file_id(dir, ".", seen.id) == 0;
  sys_error = saved;
  run.dirs.push_back(seen);
  return seen.known ? &run.dirs.back().id : nullptr;
}

// True when a copy under way takes the destination's name, or when that is not known.
bool taken_by_copy(CopiesUnderWay& run, const DestPlace& place) {
  if (run.pending.empty() || place.dir < 0) return false;
  const FileId* dir = dest_dir_id(run, place.dir);
  return dir == nullptr || run.pending.count(pending_key(*dir, place.name)) != 0;
}

// Waits for the copies under way, writes each failure where its line left room for it,
// and records what they placed; a failed copy's name goes from its directory's names.
void settle_workers(Destinations& destinations, Produced& produced) {
  CopiesUnderWay& run = destinations.copies;
  if (run.settling || run.empty()) return;
  run.settling = true;
  std::vector<std::unique_ptr<Task>> done = run.batch->finish();
  auto job = [&done](std::size_t k) -> const DataCopy& {
    return static_cast<const DataCopy&>(*done[k]);
  };
  int saved = sys_error;
  out_release([&job](std::size_t k) {
    if (job(k).failure != nullptr) report_copy(job(k));
  });
  for (std::size_t k = 0; k < done.size(); ++k) {
    const DataCopy& copy = job(k);
    if (copy.failure == nullptr) {
      record_placed(produced, copy.dir, copy.name, copy.placed);
      continue;
    }
    for (DestLevel& level : destinations.open) {
      auto it = level.names.find(fold_text(copy.name));
      if (level.handle == copy.dir && it != level.names.end() && it->second == copy.name) {
        level.names.erase(it);
      }
    }
  }
  run.pending.clear();
  run.room_dir = -1;
  run.handed = 0;
  run.dirs.clear();
  close_left(destinations);
  sys_error = saved;
  run.settling = false;
}

// True when a copy under way places its file in the directory open as `dir` (reached by
// any handle), or when that is not known.
bool copies_into(const CopiesUnderWay& run, int dir) {
  int saved = sys_error;
  FileId id;
  bool known = sys_file_id(dir, ".", id) == 0;
  sys_error = saved;
  if (!known) return true;
  for (const CopiesUnderWay::DestDir& seen : run.dirs) {
    if (seen.known && seen.id == id) return true;
  }
  return false;
}

// Whether the copy may go to a worker: a plain copy of a file that is not large, to a new
// name, in a run whose copies may go to workers at all (worker_plan), with room for it on
// the destination's disk.
bool for_workers(CopiesUnderWay& run, CopyCarry carry, const DestPlace& place, std::uint64_t size) {
  if (run.workers == nullptr || carry.attributes || place.exists || size > kWorkerMost) {
    return false;
  }
  if (run.own < kFirstOwn) {
    ++run.own;
    return false;
  }
  if (run.empty()) {
    // What was looked up for handles that may have been closed since is forgotten.
    run.dirs.clear();
    run.room_dir = -1;
  }
  if (dest_dir_id(run, place.dir) == nullptr) return false;
  if (run.room_dir != place.dir) {
    run.room_dir = place.dir;
    int saved = sys_error;
    run.room = sys_free_space(place.dir);
    sys_error = saved;
  }
  // Counted in full though some of it may be written already, and rounded up.
  std::uint64_t takes = (size + 2 * kFileBlock - 1) / kFileBlock * kFileBlock;
  if (run.room < kRoomLeast + run.handed + takes) return false;
  run.handed += takes;
  return true;
}

}  // namespace

bool is_onto_itself(const FileEntry& entry, const DestPlace& place, const Produced& produced) {
  if (!place.exists || !place.known) return false;
  int saved = sys_error;
  FileId id;
  bool same = sys_file_id(entry.dir, entry_host_name(entry), id) == 0 && id == place.id;
  sys_error = saved;
  return same && !placed_by_run(place, produced);
}

namespace {

// True when the file placed at `dest` is the copy that the run made last, of this very
// entry.
bool copy_of_itself(const FileEntry& entry, const DestPath& dest, const DestPlace& place,
                    const Produced& produced) {
  if (dest.shown != produced.last_shown || (place.known && place.id != produced.last)) {
    return false;
  }
  int saved = sys_error;
  FileId source;
  bool itself =
      sys_file_id(entry.dir, entry_host_name(entry), source) == 0 && source == produced.last_from;
  sys_error = saved;
  return itself;
}

// In a run that moves too, notes the copy just made of `source` (its host name `name`)
// at `dest`, as `placed` (none in a dry run), for the move of that same source.
void note_last_copy(Produced& produced, const FileEntry& source, const std::string& name,
                    const DestPath& dest, const FileId& placed) {
  int saved = sys_error;
  bool known = sys_file_id(source.dir, name, produced.last_from) == 0;
  produced.last = placed;
  produced.last_shown = known ? dest.shown : std::string();
  sys_error = saved;
}

}  // namespace

bool refuse_placed(const FileEntry& entry, const DestPath& dest, const DestPlace& place,
                   const Produced& produced, const char* done) {
  bool placed = placed_by_run(place, produced) ||
                (!produced.dry_shown.empty() && produced.dry_shown.count(dest.shown) != 0);
  if (!placed || copy_of_itself(entry, dest, place, produced)) return false;
  // One whole line under the action line, on its stream: no error line goes with it.
  sys_error = ERR_NONE;
  msg_failure();
  out_write("    " + dest.shown + "  was placed by this run: " + host_spelled_path(entry) +
            " not " + done + "\n");
  return true;
}

int copy_entry(const FileEntry& entry, const SearchConfig& c, Destinations& destinations,
               Produced& produced, CopiedSource* moving) {
  if (!is_plain_file(entry)) return 1;
  DestPath dest;
  dest_path_of(entry, c, dest);
  if (dest.shown == entry.path) return 1;
  const PathList& refused = destinations.refused;
  if (!refused.items.empty() && match_path_list(refused, dest.shown)) return 1;
  DestPlace place;
  find_dest(dest, c, destinations, produced, place);
  if (taken_by_copy(destinations.copies, place)) {
    // Bound for a name that a copy under way takes: what is there once it is done.
    settle_copies(destinations, produced);
    find_dest(dest, c, destinations, produced, place);
  }
  // Onto what the run placed there, the copy is refused below.
  if (is_onto_itself(entry, place, produced)) return 1;
  out_printf("%s: %s TO %s\n", c.copy_files ? "COPY" : "MOVE", entry.path.c_str(),
             dest.shown.c_str());
  UnderWay under_way(entry.path + (c.copy_files ? " not copied" : " not moved"));
  // A file this run has placed is never replaced by it: of two case twins in one folder,
  // the second is kept where it is.
  if (refuse_placed(entry, dest, place, produced, c.copy_files ? "copied" : "moved")) return -1;
  // A dry run asks nothing: its answer would change nothing it writes.
  if (place.exists && !c.dry_run) {
    // The reports of the copies under way come before the question.
    settle_copies(destinations, produced);
    if (!msg_confirm("Destination file exists: Overwrite ")) return 1;
  }
  // A move keeps what a rename keeps: the exact time, the stored attributes and the
  // permission bits.
  CopyCarry carry{c.keep_time || !c.copy_files, !c.copy_files};
  return copy_file(entry, dest, place, carry, c, destinations, produced, moving) == 0 ? 0 : -1;
}

int copy_file(const FileEntry& source, const DestPath& dest, DestPlace& place, CopyCarry carry,
              const SearchConfig& config, Destinations& destinations, Produced& produced,
              CopiedSource* moving) {
  std::uint32_t free = sys_free_memory();
  if (free < kBufferLeast + kBufferLeave) {
    sys_error = ERR_NONE;  // no allocation failed: the shortage is the program's own
    msg_warn("Insufficient memory for COPY buffer!\n");
    return -1;
  }
  CopyBuffer buffer(free > kBufferMax ? kBufferMax : free - kBufferLeave);
  if (!buffer.taken()) {
    msg_warn("Insufficient memory for COPY buffer!\n");
    return -1;
  }
  const std::string& name = entry_host_name(source);
  std::uint64_t size = 0;
  int from = sys_open(source.dir, name, size);
  // A link that the walk found is copied as a link: its target is never opened.
  bool link = from < 0 && sys_error == ERR_LOOP && source.dir != BY_PATH;
  if (from < 0 && !link) {
    msg_report("Open error on source file: %s", source.path.c_str());
    return -1;
  }
  if (moving != nullptr) {
    // What is copied is what is open; a link is its own entry.
    int saved = sys_error;
    moving->known = (link ? sys_file_version(source.dir, name, moving->version)
                          : sys_open_file_version(from, moving->version)) == 0;
    sys_error = saved;
  }
  int made = make_dest_dirs(dest, config, destinations, produced, place);
  if (config.dry_run) {
    // The source could be read, and nothing is written.
    if (from >= 0) sys_close(from);
    produced.dry_shown.insert(dest.shown);
    if (config.move_files) note_last_copy(produced, source, name, dest, FileId{});
    return 0;
  }
  if (made != 0 || place.dir < 0) {
    if (made == -1) {
      msg_report("Cannot create destination directory: %s", dest.shown.c_str());
    } else if (made == 0) {
      msg_report("Open error on destination file: %s", dest.shown.c_str());
    }
    if (from >= 0) sys_close(from);
    return -1;
  }
  DataCopy job;
  job.from = from;
  job.dir = place.dir;
  job.name = place.name;
  job.over = place.exists;
  job.carry = carry;
  job.source = &source;
  job.source_path = source.path;
  job.dest_shown = dest.shown;
  job.moving = moving;
  CopiesUnderWay& run = destinations.copies;
  if (!link && moving == nullptr && for_workers(run, carry, place, size)) {
    // The run's names know the destination at once, so that a twin bound for it waits.
    job.source = nullptr;
    run.pending.insert(pending_key(*dest_dir_id(run, place.dir), place.name));
    note_placed(destinations, place);
    out_hold_mark();
    if (!run.batch) run.batch = std::make_unique<Batch>(*run.workers);
    run.batch->add(std::make_unique<DataCopy>(std::move(job)), kUnfinishedMost);
    // What the walking thread holds for its output stays small, and so do the destination
    // directories held open for the copies.
    if (run.batch->size() >= kWorkersHeldMost || destinations.closing.size() >= kLeftOpenMost) {
      settle_copies(destinations, produced);
    }
    return 0;
  }
  settle_copies(destinations, produced);
  if (link) {
    if (sys_copy_link(source.dir, name, place.dir, place.name, place.exists, carry.stamp,
                      job.placed) != 0) {
      msg_report("Open error on destination file: %s", dest.shown.c_str());
      return -1;
    }
    // A link is a name alone, which its folder holds.
    if (moving != nullptr) moving->durable = true;
  } else {
    CopyProgress progress(source);
    copy_data(job, buffer.data(), buffer.size(), &progress);
    if (job.failure != nullptr) {
      report_copy(job);
      return -1;
    }
    if (job.stopped) {
      // Stopped by an interruption, which ends the run at the walk's next step: what was
      // under way is said while it still is.
      msg_interrupted();
      return -1;
    }
  }
  record_placed(produced, place.dir, place.name, job.placed);
  if (config.move_files) note_last_copy(produced, source, name, dest, job.placed);
  note_placed(destinations, place);
  return 0;
}

void settle_copies(Destinations& destinations, Produced& produced) {
  settle_workers(destinations, produced);
}

void copies_before_reading(Destinations& destinations, Produced& produced, int dir) {
  CopiesUnderWay& run = destinations.copies;
  if (run.empty()) return;
  // What is done is written out all the same, so that lines never wait for long.
  if (dir != BY_PATH && !copies_into(run, dir) && !run.batch->all_done()) return;
  settle_workers(destinations, produced);
}

void copies_before_listing(Destinations& destinations, Produced& produced, int dir) {
  CopiesUnderWay& run = destinations.copies;
  if (!run.empty() && copies_into(run, dir)) settle_workers(destinations, produced);
}
