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

// Closes the unfinished file and removes it; the old destination stays as it was.
void discard_temp(int handle, const std::string& temp) {
  int saved = sys_error;
  if (handle >= 0) sys_close(handle);
  if (sys_delete(temp) != 0) {
    // It took a read-only bit from the source of a move.
    sys_make_writable(BY_PATH, temp);
    sys_delete(temp);
  }
  sys_error = saved;
}

}  // namespace

bool is_same_file(const FileEntry& entry, const DestPath& dest) {
  int saved = sys_error;
  FileId a, b;
  bool same = sys_file_id(entry.dir, entry_host_name(entry), a) == 0 &&
              sys_file_id(BY_PATH, dest.host, b) == 0 && a == b;
  sys_error = saved;
  return same;
}

int copy_entry(const FileEntry& entry, const SearchConfig& c, WalkState& state) {
  if (!is_plain_file(entry)) return 1;
  DestPath dest;
  dest_path_of(entry, c, dest);
  if (dest.shown == entry.path) return 1;
  bool exists = sys_exists(dest.host);
  if (exists && is_same_file(entry, dest)) return 1;
  const PathList& refused = state.destinations.refused;
  if (!refused.items.empty() && match_path_list(refused, dest.shown)) return 1;
  out_printf("%s: %s TO %s\n", c.copy_files ? "COPY" : "MOVE", entry.path.c_str(),
             dest.shown.c_str());
  if (exists && !msg_confirm("Destination file exists: Overwrite ")) return 1;
  if (copy_file(entry, dest, CopyCarry{c.keep_time || !c.copy_files, false}, c, state) != 0) {
    return -1;
  }
  note_produced(dest.shown, dest.host, c, state.produced);
  return 0;
}

int copy_file(const FileEntry& source, const DestPath& dest, CopyCarry carry,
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
  int from = sys_open(source.dir, name, OpenMode::read);
  if (from < 0) {
    msg_report("Open error on source file: %s", source.path.c_str());
    return -1;
  }
  int made = ensure_dest_dirs(dest.host, config, state.destinations, state.produced);
  if (made != 0) {
    if (made != 2) msg_report("Cannot create destination directory: %s", dest.shown.c_str());
    sys_close(from);
    return -1;
  }
  std::string temp;
  int to = sys_create_temp(dest.host, temp);
  if (to < 0 || sys_take_place_of(to, dest.host) != 0) {
    msg_report("Open error on destination file: %s", dest.shown.c_str());
    if (to >= 0) discard_temp(to, temp);
    sys_close(from);
    return -1;
  }
  // The kernel's copy where the host has one; the buffer where it has not, or stops.
  bool kernel = true;
  for (;;) {
    if (kernel) {
      if (sys_copy_data(from, to, kKernelStep) > 0) continue;
      kernel = false;
    }
    long n = sys_read(from, buffer.data(), buffer.size());
    if (n == 0) break;
    bool failed;
    if (n < 0) {
      msg_report("Read error on %s", source.path.c_str());
      failed = true;
    } else {
      long written = sys_write(to, buffer.data(), static_cast<std::size_t>(n));
      failed = written != n;
      if (failed) msg_report("Write error on %s ", dest.shown.c_str());
    }
    if (failed) {
      sys_close(from);
      discard_temp(to, temp);
      return -1;
    }
  }
  if (carry.stamp) {
    DosTime time;
    DosDate date;
    if (sys_get_stamp(from, time, date) == 0) sys_set_stamp(to, time, date);
  }
  if (carry.attributes) sys_copy_attributes(source.dir, name, to);
  sys_close(from);
  // Data that the host could not store shows at the latest when the file is closed.
  int closed = sys_close(to);
  if (closed != 0 || sys_commit_temp(temp, dest.host) != 0) {
    msg_report("Write error on %s ", dest.shown.c_str());
    discard_temp(-1, temp);
    return -1;
  }
  return 0;
}
