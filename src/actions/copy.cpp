#include "actions/copy.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "console/messages.h"
#include "console/streams.h"
#include "dos/case_fold.h"
#include "walk/match.h"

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
    // Blanks cover what is left of a longer line drawn before.
    std::size_t length = line.size();
    if (length < width_) line.append(width_ - length, ' ');
    width_ = length;
    err_write_transient("\r" + line);
  }

  void erase() {
    if (width_ == 0) return;
    err_write_transient("\r" + std::string(width_, ' ') + "\r");
    width_ = 0;
  }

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
  std::size_t width_ = 0;   // of the line on the screen, 0 when none is
  bool looked_ = false;
  bool shown_ = false;
};

// Copies the open file `from` into a new file that takes `place` when it is complete;
// `placed` gets its identity. Closes `from`. 0, or -1 after the failure was reported.
int copy_data_into(const FileEntry& source, int from, CopyBuffer& buffer, const DestPath& dest,
                   const DestPlace& place, CopyCarry carry, FileId& placed) {
  TempFile temp;
  if (sys_create_temp(place.dir, place.name, from, temp) < 0 ||
      (place.exists && sys_take_place_of(temp) != 0)) {
    msg_report("Open error on destination file: %s", dest.shown.c_str());
    sys_discard_temp(temp);
    sys_close(from);
    return -1;
  }
  // The kernel's copy where the host has one; the buffer where it has not, or stops.
  bool kernel = true;
  bool copied = false;
  CopyProgress progress(source);
  for (;;) {
    if (kernel) {
      long moved = sys_copy_data(from, temp.handle, kKernelStep);
      if (moved > 0) {
        copied = true;
        progress.advance(moved);
        continue;
      }
      if (moved == 0 && copied) break;
      kernel = false;
    }
    long n = sys_read(from, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 || sys_write(temp.handle, buffer.data(), static_cast<std::size_t>(n)) != n) {
      progress.erase();
      if (n < 0) {
        msg_report("Read error on %s", source.path.c_str());
      } else {
        msg_report("Write error on %s ", dest.shown.c_str());
      }
      sys_close(from);
      sys_discard_temp(temp);
      return -1;
    }
    progress.advance(n);
  }
  progress.erase();
  if (carry.stamp) sys_copy_stamp(from, temp.handle);
  if (carry.attributes) sys_copy_attributes(source.dir, entry_host_name(source), temp);
  sys_close(from);
  // Data that the host could not store shows at the latest when the file is closed.
  if (sys_place_temp(temp, placed) != 0) {
    msg_report("Write error on %s ", dest.shown.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

bool is_same_file(const FileEntry& entry, const DestPlace& place) {
  if (!place.known) return false;
  int saved = sys_error;
  FileId id;
  bool same = sys_file_id(entry.dir, entry_host_name(entry), id) == 0 && id == place.id;
  sys_error = saved;
  return same;
}

bool refuse_placed(const FileEntry& entry, const DestPath& dest, const DestPlace& place,
                   const Produced& produced, const char* done) {
  if (!place.known || produced.ids.count(place.id) == 0) return false;
  // One whole line under the action line, on its stream: no error line goes with it.
  sys_error = ERR_NONE;
  msg_failure();
  out_write("    " + dest.shown + "  was placed by this run: " + host_spelled_path(entry) +
            " not " + done + "\n");
  return true;
}

int copy_entry(const FileEntry& entry, const SearchConfig& c, Destinations& destinations,
               Produced& produced) {
  if (!is_plain_file(entry)) return 1;
  DestPath dest;
  dest_path_of(entry, c, dest);
  if (dest.shown == entry.path) return 1;
  const PathList& refused = destinations.refused;
  if (!refused.items.empty() && match_path_list(refused, dest.shown)) return 1;
  DestPlace place;
  find_dest(dest, c, destinations, place);
  if (place.exists && is_same_file(entry, place)) return 1;
  out_printf("%s: %s TO %s\n", c.copy_files ? "COPY" : "MOVE", entry.path.c_str(),
             dest.shown.c_str());
  // A file this run has placed is never replaced by it: of two case twins in one folder,
  // the second is kept where it is.
  if (refuse_placed(entry, dest, place, produced, c.copy_files ? "copied" : "moved")) return -1;
  if (place.exists && !msg_confirm("Destination file exists: Overwrite ")) return 1;
  // A move keeps what a rename keeps: the exact time, the stored attributes and the
  // permission bits.
  CopyCarry carry{c.keep_time || !c.copy_files, !c.copy_files};
  return copy_file(entry, dest, place, carry, c, destinations, produced) == 0 ? 0 : -1;
}

int copy_file(const FileEntry& source, const DestPath& dest, DestPlace& place, CopyCarry carry,
              const SearchConfig& config, Destinations& destinations, Produced& produced) {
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
  int from = sys_open(source.dir, name);
  // A link that the walk found is copied as a link: its target is never opened.
  bool link = from < 0 && sys_error == ERR_LOOP && source.dir != BY_PATH;
  if (from < 0 && !link) {
    msg_report("Open error on source file: %s", source.path.c_str());
    return -1;
  }
  int made = make_dest_dirs(dest, config, destinations, produced, place);
  if (made != 0 || place.dir < 0) {
    if (made == -1) {
      msg_report("Cannot create destination directory: %s", dest.shown.c_str());
    } else if (made == 0) {
      msg_report("Open error on destination file: %s", dest.shown.c_str());
    }
    if (from >= 0) sys_close(from);
    return -1;
  }
  FileId placed;
  if (link) {
    if (sys_copy_link(source.dir, name, place.dir, place.name, place.exists, carry.stamp, placed) !=
        0) {
      msg_report("Open error on destination file: %s", dest.shown.c_str());
      return -1;
    }
  } else if (copy_data_into(source, from, buffer, dest, place, carry, placed) != 0) {
    return -1;
  }
  produced.ids.insert(placed);
  note_placed(destinations, place);
  return 0;
}
