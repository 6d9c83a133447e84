#include "actions/copy.h"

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

// Copies the open file `from` into a new file that takes `place` when it is complete;
// `placed` gets its identity. Closes `from`. 0, or -1 after the failure was reported.
int copy_data_into(const FileEntry& source, int from, CopyBuffer& buffer, const DestPath& dest,
                   const DestPlace& place, CopyCarry carry, FileId& placed) {
  TempFile temp;
  if (sys_create_temp(place.dir, from, temp) < 0 ||
      (place.exists && sys_take_place_of(temp, place.name) != 0)) {
    msg_report("Open error on destination file: %s", dest.shown.c_str());
    sys_discard_temp(temp);
    sys_close(from);
    return -1;
  }
  // The kernel's copy where the host has one; the buffer where it has not, or stops.
  bool kernel = true;
  bool copied = false;
  for (;;) {
    if (kernel) {
      long n = sys_copy_data(from, temp.handle, kKernelStep);
      if (n > 0) {
        copied = true;
        continue;
      }
      if (n == 0 && copied) break;
      kernel = false;
    }
    long n = sys_read(from, buffer.data(), buffer.size());
    if (n == 0) break;
    bool failed;
    if (n < 0) {
      msg_report("Read error on %s", source.path.c_str());
      failed = true;
    } else {
      long written = sys_write(temp.handle, buffer.data(), static_cast<std::size_t>(n));
      failed = written != n;
      if (failed) msg_report("Write error on %s ", dest.shown.c_str());
    }
    if (failed) {
      sys_close(from);
      sys_discard_temp(temp);
      return -1;
    }
  }
  if (carry.stamp) sys_copy_stamp(from, temp.handle);
  if (carry.attributes) sys_copy_attributes(source.dir, entry_host_name(source), temp);
  sys_close(from);
  // Data that the host could not store shows at the latest when the file is closed.
  if (sys_place_temp(temp, place.name, placed) != 0) {
    msg_report("Write error on %s ", dest.shown.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

bool is_same_file(const FileEntry& entry, const DestPlace& place) {
  if (place.dir < 0) return false;
  int saved = sys_error;
  FileId a, b;
  bool same = sys_file_id(entry.dir, entry_host_name(entry), a) == 0 &&
              sys_file_id(place.dir, place.name, b) == 0 && a == b;
  sys_error = saved;
  return same;
}

int copy_entry(const FileEntry& entry, const SearchConfig& c, WalkState& state) {
  if (!is_plain_file(entry)) return 1;
  DestPath dest;
  dest_path_of(entry, c, dest);
  if (dest.shown == entry.path) return 1;
  const PathList& refused = state.destinations.refused;
  if (!refused.items.empty() && match_path_list(refused, dest.shown)) return 1;
  DestPlace place;
  find_dest(dest, c, state.destinations, place);
  if (place.exists && is_same_file(entry, place)) return 1;
  out_printf("%s: %s TO %s\n", c.copy_files ? "COPY" : "MOVE", entry.path.c_str(),
             dest.shown.c_str());
  if (place.exists && !msg_confirm("Destination file exists: Overwrite ")) return 1;
  CopyCarry carry{c.keep_time || !c.copy_files, false};
  return copy_file(entry, dest, place, carry, c, state) == 0 ? 0 : -1;
}

int copy_file(const FileEntry& source, const DestPath& dest, DestPlace& place, CopyCarry carry,
              const SearchConfig& config, WalkState& state) {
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
  int made = make_dest_dirs(dest, config, state.destinations, state.produced, place);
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
  state.produced.ids.insert(placed);
  note_placed(state.destinations, place);
  return 0;
}
