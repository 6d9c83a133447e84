/*
 * Plays a DOS machine in memory: drives hold trees of nodes, and the file, directory, search,
 * heap, key and stream calls work on those trees and on plain members instead of the host. A path
 * goes through dos_path_parse into lookup, which finds an existing node, or into parent_of, which
 * finds the directory and the last name for something to be created or searched. Failures go
 * through sys_error. Set-up calls such as add_drive, add_file and fail_on prepare the state first,
 * and the log keeps the changes that succeeded, in order.
 */
#include "platform/memory_machine.h"

#include <algorithm>
#include <cstring>

#include "platform/case_fold.h"
#include "platform/dos_path.h"
#include "platform/dos_stamp.h"
#include "platform/search_pattern.h"

namespace {

// Sets the error and gives the -1 that callers return, so a failure fits in one statement.
int fail(int code) {
  sys_error = code;
  return -1;
}

std::string upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// One running search: the matches collected by find_first and the position of the next one to hand
// out. It lives in the record's state, so separate records can search independently.
struct MemFind : FindState {
  std::vector<FindRecord> entries;
  std::size_t next = 0;
};

FindRecord record_of(const MemNode& node, const std::string& name) {
  FindRecord rec;
  rec.attr = node.attr;
  rec.time = node.time;
  rec.date = node.date;
  rec.size = node.is_dir() ? 0 : node.data.size();
  rec.name = name;
  return rec;
}

}  // namespace

MemoryMachine::MemoryMachine() { add_drive('C'); }

void MemoryMachine::add_drive(char letter, const std::string& volume_label) {
  // The letter may be in either case, but it must be a letter, because it becomes the array index
  // directly.
  int d = upper(std::string(1, letter))[0] - 'A';
  drives_[d].root = std::make_unique<MemNode>();
  drives_[d].root->attr = ATTR_DIRECTORY;
  // A label is an ordinary child of the root that carries the volume attribute; lookup passes over
  // it, and a search shows it on request.
  if (!volume_label.empty()) make_node(drives_[d].root.get(), volume_label, ATTR_VOLUME);
}

MemNode* MemoryMachine::make_node(MemNode* dir, const std::string& name, std::uint8_t attr) {
  auto node = std::make_unique<MemNode>();
  node->name = upper(name);
  node->attr = attr;
  // New nodes get the machine's set date and always noon, so stamps are the same on every run.
  node->date = pack_date(year, month, day);
  node->time = pack_time(12, 0, 0);
  node->parent = dir;
  dir->children.push_back(std::move(node));
  // The directory owns the node. Callers keep the bare pointer, which stays good while the
  // directory gains entries, since the node itself does not move.
  return dir->children.back().get();
}

MemNode* MemoryMachine::add_dir(const std::string& path, std::uint8_t attr) {
  DosPath dp;
  // The drive must have been added before, because its root is used without a check.
  dos_path_parse(path, current_drive_, cwds_, dp);
  MemNode* dir = drives_[dp.drive].root.get();
  for (const std::string& part : dp.parts) {
    MemNode* next = nullptr;
    for (auto& child : dir->children) {
      if (equal_folded(child->name, part)) next = child.get();
    }
    // Missing directories are made on the way down, each with the given attribute; existing ones
    // keep theirs.
    dir = next != nullptr ? next : make_node(dir, part, attr);
  }
  return dir;
}

MemNode* MemoryMachine::add_file(const std::string& path, const std::string& data,
                                 std::uint8_t attr, DosDate date, DosTime time) {
  // "C:\DIR\A.TXT" splits into "C:\DIR" and "A.TXT". The path needs a backslash for this split.
  std::size_t sep = path.rfind('\\');
  MemNode* dir = add_dir(path.substr(0, sep));
  MemNode* node = make_node(dir, path.substr(sep + 1), attr);
  node->data = data;
  node->date = date;
  node->time = time;
  return node;
}

void MemoryMachine::set_cwd(char drive, const std::string& dir) {
  // The text is stored as given, relative to the root as in "WORK\SRC", and the directory need not
  // exist yet.
  cwds_[upper(std::string(1, drive))[0] - 'A'] = dir;
}

void MemoryMachine::set_current_drive(char drive) {
  current_drive_ = upper(std::string(1, drive))[0] - 'A';
}

MemNode* MemoryMachine::find_node(const std::string& path) { return lookup(path); }

void MemoryMachine::fail_on(const std::string& op, const std::string& path, int error) {
  faults_.push_back({op, path, error});
}

bool MemoryMachine::faulted(const std::string& op, const std::string& path) {
  for (const Fault& f : faults_) {
    // The path is compared as the caller wrote it, without regard to case but not resolved: a
    // fault on "C:\A.TXT" does not catch "a.txt". The first fault that fits decides the error, and
    // it stays in force for later calls.
    if (f.op == op && equal_folded(f.path, path)) {
      sys_error = f.error;
      return true;
    }
  }
  return false;
}

MemNode* MemoryMachine::lookup(const std::string& path) {
  DosPath dp;
  if (dos_path_parse(path, current_drive_, cwds_, dp) != 0) return nullptr;
  MemNode* node = drives_[dp.drive].root.get();
  // The letter is valid, but no drive was added under it.
  if (node == nullptr) {
    sys_error = ERR_NODRIVE;
    return nullptr;
  }
  for (const std::string& part : dp.parts) {
    MemNode* next = nullptr;
    // A file in the middle of a path has no children to look through, so the path ends in
    // ERR_NOENT.
    if (node->is_dir()) {
      for (auto& child : node->children) {
        // Labels are skipped, so a file or directory may bear the same name as the volume label.
        if ((child->attr & ATTR_VOLUME) == 0 && equal_folded(child->name, part)) {
          next = child.get();
          break;
        }
      }
    }
    if (next == nullptr) {
      sys_error = ERR_NOENT;
      return nullptr;
    }
    node = next;
  }
  return node;
}

MemNode* MemoryMachine::parent_of(const std::string& path, std::string& name) {
  DosPath dp;
  if (dos_path_parse(path, current_drive_, cwds_, dp) != 0) return nullptr;
  // The root has no parent and no name of its own, so it cannot be created or searched for by
  // name.
  if (dp.parts.empty()) {
    sys_error = ERR_ACCES;
    return nullptr;
  }
  name = dp.parts.back();
  // The parent is spelled out as a full path from the drive's root, since "." and ".." are already
  // applied: "C:\A\B\X" gives "C:\A\B".
  std::string parent(1, static_cast<char>('A' + dp.drive));
  parent += ":";
  for (std::size_t i = 0; i + 1 < dp.parts.size(); ++i) parent += "\\" + dp.parts[i];
  // A bare "C:" would mean the current directory of C, so a parent that is the root needs its
  // backslash.
  if (dp.parts.size() == 1) parent += "\\";
  MemNode* dir = lookup(parent);
  if (dir != nullptr && !dir->is_dir()) {
    sys_error = ERR_NOENT;
    return nullptr;
  }
  return dir;
}

int MemoryMachine::find_first(const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                              FindWanted) {
  // Ends a search that the record may still hold from an earlier use.
  rec.state.reset();
  std::string name;
  MemNode* dir = parent_of(pattern, name);
  // Whatever parent_of reported, such as a missing drive, a search gives ERR_NOENT.
  if (dir == nullptr) return fail(ERR_NOENT);
  auto find = std::make_unique<MemFind>();
  auto wanted = [mask](const MemNode& node) {
    if ((node.attr & ATTR_VOLUME) != 0) return (mask & ATTR_VOLUME) != 0;
    // Hidden, system and directory entries appear only if the mask asks for each such bit they
    // have; read-only and archive never keep an entry out.
    return (node.attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~mask) == 0;
  };
  // The root has no dot entries. In other directories both are listed with the directory's own
  // attributes and stamp.
  if (dir->parent != nullptr && (mask & ATTR_DIRECTORY) != 0) {
    for (const char* dots : {".", ".."}) {
      if (wildcard_match(dots, name)) find->entries.push_back(record_of(*dir, dots));
    }
  }
  // The matches are copied now, so files deleted or created while the search runs do not disturb
  // it.
  for (auto& child : dir->children) {
    if (wanted(*child) && wildcard_match(child->name, name)) {
      find->entries.push_back(record_of(*child, child->name));
    }
  }
  rec.state = std::move(find);
  return find_next(rec);
}

int MemoryMachine::find_next(FindRecord& rec) {
  auto* find = dynamic_cast<MemFind*>(rec.state.get());
  if (find == nullptr || find->next >= find->entries.size()) return fail(ERR_NOENT);
  const FindRecord& next = find->entries[find->next++];
  // Copied field by field because rec.state has to go on holding the search, which also owns the
  // entry being read.
  rec.attr = next.attr;
  rec.time = next.time;
  rec.date = next.date;
  rec.size = next.size;
  rec.name = next.name;
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::get_cwd(int drive, std::string& dir) {
  // 0 means the current drive and 1 means A, so a given drive number is one above its index.
  int d = drive == 0 ? current_drive_ : drive - 1;
  if (d < 0 || d >= 26 || drives_[d].root == nullptr) return fail(ERR_NODRIVE);
  dir = cwds_[d];
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::chdir(const std::string& path) {
  if (faulted("chdir", path)) return -1;
  DosPath dp;
  MemNode* node = lookup(path);
  if (node == nullptr) return -1;
  if (!node->is_dir()) return fail(ERR_NOTDIR);
  // This second parse cannot fail, since lookup has just parsed the same path; it supplies the
  // components for the stored text.
  dos_path_parse(path, current_drive_, cwds_, dp);
  std::string dir;
  // Stored in upper case without drive or leading backslash, which is the form that dos_path_parse
  // and rmdir expect.
  for (const std::string& part : dp.parts) dir += (dir.empty() ? "" : "\\") + upper(part);
  cwds_[dp.drive] = dir;
  log.push_back("chdir " + path);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::mkdir(const std::string& path) {
  if (faulted("mkdir", path)) return -1;
  std::string name;
  // Asked before the check for an existing name, so mkdir on the root gives ERR_ACCES and not
  // ERR_EXIST.
  MemNode* dir = parent_of(path, name);
  if (dir == nullptr) return -1;
  if (lookup(path) != nullptr) return fail(ERR_EXIST);
  make_node(dir, name, ATTR_DIRECTORY);
  log.push_back("mkdir " + path);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::rmdir(const std::string& path) {
  if (faulted("rmdir", path)) return -1;
  MemNode* node = lookup(path);
  if (node == nullptr) return -1;
  if (node->parent == nullptr) return fail(ERR_ACCES);
  if (!node->is_dir()) return fail(ERR_NOTDIR);
  if (!node->children.empty()) return fail(ERR_NOTEMPTY);
  // No drive may have this directory as its current one. Directories above a current one need no
  // test, as they are not empty and were refused already.
  for (int d = 0; d < 26; ++d) {
    if (drives_[d].root != nullptr && lookup(std::string(1, static_cast<char>('A' + d)) + ":\\" +
                                             cwds_[d]) == node) {
      return fail(ERR_BUSY);
    }
  }
  auto& siblings = node->parent->children;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                              [node](const auto& c) { return c.get() == node; }));
  log.push_back("rmdir " + path);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::remove(const std::string& path) {
  // The fault and log name is "delete", not the method's name.
  if (faulted("delete", path)) return -1;
  MemNode* node = lookup(path);
  if (node == nullptr) return -1;
  // Directories go through rmdir, and a read-only file must first be made writable.
  if (node->is_dir() || (node->attr & ATTR_READONLY) != 0) return fail(ERR_ACCES);
  auto& siblings = node->parent->children;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                              [node](const auto& c) { return c.get() == node; }));
  log.push_back("delete " + path);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::rename(const std::string& from, const std::string& to) {
  if (faulted("rename", from)) return -1;
  DosPath a, b;
  if (dos_path_parse(from, current_drive_, cwds_, a) != 0 ||
      dos_path_parse(to, current_drive_, cwds_, b) != 0) {
    return -1;
  }
  // A move between drives would need a copy, which is left to the caller.
  if (a.drive != b.drive) return fail(ERR_XDEV);
  MemNode* node = lookup(from);
  if (node == nullptr) return -1;
  if (lookup(to) != nullptr) return fail(ERR_EXIST);
  std::string name;
  MemNode* dir = parent_of(to, name);
  if (dir == nullptr) return -1;
  auto& siblings = node->parent->children;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [node](const auto& c) { return c.get() == node; });
  // The node is taken out of its slot before the slot is erased, or the erase would destroy it.
  // Its address stays the same, so an open handle still reaches it.
  std::unique_ptr<MemNode> moved = std::move(*it);
  siblings.erase(it);
  moved->name = upper(name);
  moved->parent = dir;
  dir->children.push_back(std::move(moved));
  log.push_back("rename " + from + " " + to);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::set_attr(const std::string& path, std::uint8_t attr) {
  if (faulted("set_attr", path)) return -1;
  MemNode* node = lookup(path);
  if (node == nullptr) return -1;
  // The directory and volume bits belong to the node and survive; the caller sets just read-only,
  // hidden, system and archive.
  node->attr = static_cast<std::uint8_t>((node->attr & (ATTR_DIRECTORY | ATTR_VOLUME)) |
                                         (attr & 0x27));
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::make_writable(const std::string& path) {
  MemNode* node = lookup(path);
  if (node == nullptr) return -1;
  // Going through set_attr means that a fault set for "set_attr" also strikes here.
  return set_attr(path, static_cast<std::uint8_t>(node->attr & ~ATTR_READONLY));
}

bool MemoryMachine::same_file(const std::string& a, const std::string& b) {
  MemNode* na = lookup(a);
  // The null test keeps two missing paths from counting as the same file.
  return na != nullptr && na == lookup(b);
}

int MemoryMachine::open(const std::string& path, OpenMode mode) {
  if (faulted("open", path)) return -1;
  MemNode* node = lookup(path);
  if (mode == OpenMode::read) {
    if (node == nullptr) return -1;
    if (node->is_dir()) return fail(ERR_ACCES);
  } else {
    if (node != nullptr && (node->is_dir() || (node->attr & ATTR_READONLY) != 0)) {
      return fail(ERR_ACCES);
    }
    if (node == nullptr) {
      std::string name;
      // The parent lookup also replaces the error that the failed lookup left, so a missing
      // directory is reported as such.
      MemNode* dir = parent_of(path, name);
      if (dir == nullptr) return -1;
      node = make_node(dir, name, 0);
      log.push_back("create " + path);
    }
    // Overwriting gives the old content's space back, which must be counted before the data is
    // cleared.
    disk_free += node->data.size();
    node->data.clear();
    node->date = pack_date(year, month, day);
    node->time = pack_time(12, 0, 0);
  }
  int handle = next_handle_++;
  files_[handle] = {node, 0};
  sys_error = ERR_NONE;
  return handle;
}

long MemoryMachine::read(int handle, char* buffer, std::size_t size) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  OpenFile& f = it->second;
  // At most what is left after the position is read; 0 with no error marks the end of the file.
  std::size_t n = std::min(size, f.node->data.size() - std::min(f.pos, f.node->data.size()));
  f.node->data.copy(buffer, n, f.pos);
  f.pos += n;
  sys_error = ERR_NONE;
  return static_cast<long>(n);
}

long MemoryMachine::write(int handle, const char* data, std::size_t size) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  // A full disk gives a short write: 100 bytes with 30 free stores 30, returns 30 and sets
  // ERR_NOSPC. Callers must compare the count, as the result is not -1.
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, disk_free));
  it->second.node->data.append(data, n);
  it->second.pos += n;
  disk_free -= n;
  sys_error = n < size ? ERR_NOSPC : ERR_NONE;
  return static_cast<long>(n);
}

int MemoryMachine::close(int handle) {
  if (files_.erase(handle) == 0) return fail(ERR_INVAL);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::get_stamp(int handle, DosTime& time, DosDate& date) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  time = it->second.node->time;
  date = it->second.node->date;
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::set_stamp(int handle, DosTime time, DosDate date) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  it->second.node->time = time;
  it->second.node->date = date;
  sys_error = ERR_NONE;
  return 0;
}

bool MemoryMachine::heap_take(std::size_t bytes) {
  // Compared by subtraction so that a huge request cannot wrap around. With a budget of 100 and 80
  // in use, 30 is refused and 20 fits; if the budget was lowered below the use, nothing is left.
  if (bytes > heap_budget - std::min(heap_used, heap_budget)) return false;
  heap_used += bytes;
  return true;
}

// Giving back more than is in use stops at zero instead of wrapping.
void MemoryMachine::heap_release(std::size_t bytes) { heap_used -= std::min(bytes, heap_used); }

int MemoryMachine::read_key() {
  // With no scripted key left the answer is -1, so the caller does not wait.
  if (keys.empty()) return -1;
  int key = keys.front();
  keys.pop_front();
  return key;
}

int MemoryMachine::put_stream(int stream, const char* data, std::size_t size) {
  // A set stdout error stops the write before anything is recorded or counted; other streams are
  // not affected.
  if (stream == 1 && stdout_error != 0) return stdout_error;
  (stream == 1 ? out : err).append(data, size);
  if (stream == 1) ++stdout_writes;
  // Both streams also go here in the order of the calls, which out and err cannot show when kept
  // apart.
  transcript.append(data, size);
  return 0;
}

int MemoryMachine::read_line(std::string& line, std::size_t limit) {
  if (stdin_pos_ >= stdin_text.size()) return -1;
  std::size_t end = stdin_text.find_first_of("\r\n", stdin_pos_);
  if (end == std::string::npos) end = stdin_text.size();
  // A long line comes in pieces: "abcdef" with limit 4 gives "abcd" and 1, then "ef" and 0. A line
  // of exactly the limit is complete.
  if (end - stdin_pos_ > limit) {
    line = stdin_text.substr(stdin_pos_, limit);
    stdin_pos_ += limit;
    return 1;
  }
  line = stdin_text.substr(stdin_pos_, end - stdin_pos_);
  stdin_pos_ = end + 1;
  // CR and LF together end one line; either alone ends one too.
  if (end < stdin_text.size() && stdin_text[end] == '\r' && stdin_pos_ < stdin_text.size() &&
      stdin_text[stdin_pos_] == '\n') {
    ++stdin_pos_;
  }
  return 0;
}

std::string MemoryMachine::program_name(const char* argv0) {
  const char* slash = std::strrchr(argv0, '\\');
  // Without a backslash the whole text is the name.
  return slash != nullptr ? slash + 1 : argv0;
}

int MemoryMachine::run_command(const std::string& line) {
  // A missing comspec and a line over 123 characters fail alike; an accepted line is recorded and
  // not run.
  if (comspec.empty() || line.size() > 123) return fail(ERR_NOENT);
  commands.push_back(line);
  sys_error = ERR_NONE;
  return 0;
}
