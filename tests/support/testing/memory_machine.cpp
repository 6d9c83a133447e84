#include "testing/memory_machine.h"

#include <algorithm>
#include <cstdio>

#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "dos/dos_stamp.h"
#include "dos/search_pattern.h"

namespace {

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

struct MemFind : FindState {
  std::vector<FindRecord> entries;
  std::size_t next = 0;
};

// What a search gives for a node: only what was asked for beyond its name and kind, so
// that a caller that forgot to ask sees none.
FindRecord record_of(const MemNode& node, const std::string& name, bool details, bool attributes,
                     bool stamps) {
  FindRecord rec;
  rec.attr = attributes ? node.attr : node.attr & (ATTR_DIRECTORY | ATTR_VOLUME);
  rec.time = details && stamps ? node.time : 0;
  rec.date = details && stamps ? node.date : 0;
  rec.size = details && !node.is_dir() ? node.data.size() : 0;
  rec.name = name;
  return rec;
}

}  // namespace

MemoryMachine::MemoryMachine() { add_drive('C'); }

void MemoryMachine::add_drive(char letter, const std::string& volume_label) {
  int d = upper(std::string(1, letter))[0] - 'A';
  drives_[d].root = std::make_unique<MemNode>();
  drives_[d].root->attr = ATTR_DIRECTORY;
  if (!volume_label.empty()) make_node(drives_[d].root.get(), volume_label, ATTR_VOLUME);
}

void MemoryMachine::take_clock(MemNode& node) {
  node.date = pack_date(year, month, day);
  node.time = pack_time(hour, minute, second);
  second += tick_seconds;
  minute += second / 60;
  second %= 60;
  hour += minute / 60;
  minute %= 60;
  for (; hour >= 24; hour -= 24) {
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (++day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
}

MemNode* MemoryMachine::make_node(MemNode* dir, const std::string& name, std::uint8_t attr) {
  auto node = std::make_unique<MemNode>();
  node->name = upper(name);
  node->attr = attr;
  take_clock(*node);
  node->parent = dir;
  dir->children.push_back(std::move(node));
  return dir->children.back().get();
}

MemNode* MemoryMachine::add_dir(const std::string& path, std::uint8_t attr) {
  DosPath dp;
  dos_path_parse(path, current_drive_, cwds_, dp);
  MemNode* dir = drives_[dp.drive].root.get();
  for (const std::string& part : dp.parts) {
    MemNode* next = child_of(dir, part);
    dir = next != nullptr ? next : make_node(dir, part, attr);
  }
  return dir;
}

MemNode* MemoryMachine::add_file(const std::string& path, const std::string& data,
                                 std::uint8_t attr, DosDate date, DosTime time) {
  std::size_t sep = path.rfind('\\');
  MemNode* dir = add_dir(path.substr(0, sep));
  MemNode* node = make_node(dir, path.substr(sep + 1), attr);
  node->data = data;
  node->date = date;
  node->time = time;
  return node;
}

void MemoryMachine::set_cwd(char drive, const std::string& dir) {
  cwds_[upper(std::string(1, drive))[0] - 'A'] = dir;
}

void MemoryMachine::set_current_drive(char drive) {
  current_drive_ = upper(std::string(1, drive))[0] - 'A';
}

MemNode* MemoryMachine::find_node(const std::string& path) { return lookup(path); }

std::string MemoryMachine::tree() const {
  std::string text;
  auto walk = [&text](auto& self, const MemNode& dir, int depth) -> void {
    for (const auto& child : dir.children) {
      char line[64];
      std::snprintf(line, sizeof line, " attr=0x%02x size=%zu\n", child->attr, child->data.size());
      text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + child->name + line;
      if (child->is_dir()) self(self, *child, depth + 1);
    }
  };
  for (int d = 0; d < 26; ++d) {
    if (drives_[d].root == nullptr) continue;
    text += std::string(1, static_cast<char>('A' + d)) + ":\n";
    walk(walk, *drives_[d].root, 1);
  }
  return text;
}

MemNode* MemoryMachine::child_at(int dir, MemNode* parent, const std::string& name) {
  if (dir == BY_PATH) return child_of(parent, name);
  // A name found through a directory handle is the host's own: that entry or none, never
  // a twin of it.
  if (parent == nullptr || !parent->is_dir()) return nullptr;
  for (auto& child : parent->children) {
    if ((child->attr & ATTR_VOLUME) == 0 && child->name == name) return child.get();
  }
  return nullptr;
}

MemNode* MemoryMachine::child_of(MemNode* dir, const std::string& name) {
  if (dir == nullptr || !dir->is_dir()) return nullptr;
  // The exact name first, as the host resolves it, so that of two names that differ
  // only by case each reaches its own entry; then the first equal without regard to case.
  for (auto& child : dir->children) {
    if ((child->attr & ATTR_VOLUME) == 0 && child->name == name) return child.get();
  }
  for (auto& child : dir->children) {
    if ((child->attr & ATTR_VOLUME) == 0 && equal_folded(child->name, name)) return child.get();
  }
  return nullptr;
}

std::string MemoryMachine::path_of(const MemNode* node) const {
  std::string path;
  for (; node->parent != nullptr; node = node->parent) path = "\\" + node->name + path;
  for (int d = 0; d < 26; ++d) {
    if (drives_[d].root.get() == node) {
      return std::string(1, static_cast<char>('A' + d)) + ":" + (path.empty() ? "\\" : path);
    }
  }
  return path;
}

MemNode* MemoryMachine::lookup(const std::string& path) {
  DosPath dp;
  if (dos_path_parse(path, current_drive_, cwds_, dp) != 0) return nullptr;
  MemNode* node = drives_[dp.drive].root.get();
  if (node == nullptr) {
    sys_error = ERR_NODRIVE;
    return nullptr;
  }
  for (const std::string& part : dp.parts) {
    node = child_of(node, part);
    if (node == nullptr) {
      sys_error = ERR_NOENT;
      return nullptr;
    }
  }
  return node;
}

MemNode* MemoryMachine::parent_of(const std::string& path, std::string& name) {
  DosPath dp;
  if (dos_path_parse(path, current_drive_, cwds_, dp) != 0) return nullptr;
  if (dp.parts.empty()) {
    sys_error = ERR_ACCES;
    return nullptr;
  }
  name = dp.parts.back();
  std::string parent(1, static_cast<char>('A' + dp.drive));
  parent += ":";
  for (std::size_t i = 0; i + 1 < dp.parts.size(); ++i) parent += "\\" + dp.parts[i];
  if (dp.parts.size() == 1) parent += "\\";
  MemNode* dir = lookup(parent);
  if (dir != nullptr && !dir->is_dir()) {
    sys_error = ERR_NOENT;
    return nullptr;
  }
  return dir;
}

MemNode* MemoryMachine::place_of(int dir, const std::string& name, std::string& component) {
  if (dir == BY_PATH) {
    MemNode* parent = parent_of(name, component);
    if (parent != nullptr && has_wildcards(component)) {
      sys_error = ERR_NOENT;
      return nullptr;
    }
    return parent;
  }
  auto it = dirs_.find(dir);
  if (it == dirs_.end() || it->second == nullptr) {
    sys_error = it == dirs_.end() ? ERR_INVAL : ERR_NOENT;
    return nullptr;
  }
  component = name;
  return it->second;
}

void MemoryMachine::move_node(MemNode* node, MemNode* dir, const std::string& name) {
  auto& siblings = node->parent->children;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [node](const auto& c) { return c.get() == node; });
  std::unique_ptr<MemNode> moved = std::move(*it);
  siblings.erase(it);
  moved->name = name;
  moved->parent = dir;
  dir->children.push_back(std::move(moved));
}

void MemoryMachine::unlink_node(MemNode* node) {
  for (auto& handle : dirs_) {
    if (handle.second == node) handle.second = nullptr;
  }
  auto& siblings = node->parent->children;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                              [node](const auto& c) { return c.get() == node; }));
}

int MemoryMachine::open_dir(int dir, const std::string& name) {
  MemNode* node;
  if (dir == BY_PATH) {
    DosPath dp;
    if (dos_path_parse(name, current_drive_, cwds_, dp) != 0) return -1;
    if (!dp.parts.empty() && has_wildcards(dp.parts.back())) return fail(ERR_NOENT);
    node = lookup(name);
  } else if (name == "..") {
    auto it = dirs_.find(dir);
    node = it != dirs_.end() && it->second != nullptr ? it->second->parent : nullptr;
    if (node == nullptr) return fail(ERR_NOENT);
  } else {
    std::string component;
    node = child_at(dir, place_of(dir, name, component), name);
    if (node == nullptr && sys_error != ERR_INVAL) sys_error = ERR_NOENT;
  }
  if (node == nullptr) return -1;
  if (!node->is_dir()) return fail(ERR_NOTDIR);
  if (dirs_.size() >= static_cast<std::size_t>(dir_handles_allowed)) return fail(ERR_MFILE);
  int handle = next_handle_++;
  dirs_[handle] = node;
  sys_error = ERR_NONE;
  return handle;
}

int MemoryMachine::adopt_dir(int, int dir) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end() || it->second == nullptr) return fail(ERR_INVAL);
  int handle = next_handle_++;
  dirs_[handle] = it->second;
  sys_error = ERR_NONE;
  return handle;
}

int MemoryMachine::close_dir(int handle) {
  if (dirs_.erase(handle) == 0) return fail(ERR_INVAL);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::find_first(int dir, const std::string& pattern, std::uint8_t mask,
                              FindRecord& rec, FindWanted wanted) {
  rec.state.reset();
  rec.unshowable = 0;
  std::string name;
  MemNode* parent;
  if (dir == BY_PATH) {
    parent = parent_of(pattern, name);
  } else {
    auto it = dirs_.find(dir);
    parent = it != dirs_.end() ? it->second : nullptr;
    name = pattern;
  }
  if (parent == nullptr) return fail(ERR_NOENT);
  // A search of the directory passes over the names it holds that the view cannot show.
  if (has_wildcards(name)) rec.unshowable = parent->unshowable;
  auto find = std::make_unique<MemFind>();
  auto kind_wanted = [mask](const MemNode& node) {
    if ((node.attr & ATTR_VOLUME) != 0) return (mask & ATTR_VOLUME) != 0;
    return (node.attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~mask) == 0;
  };
  // A named entry gives everything; a search of a directory what the caller asked for.
  bool details = wanted.details || !has_wildcards(name);
  bool attributes = wanted.attributes;
  bool stamps = wanted.stamps || !has_wildcards(name);
  if (parent->parent != nullptr && (mask & ATTR_DIRECTORY) != 0) {
    for (const char* dots : {".", ".."}) {
      if (wildcard_match(dots, name))
        find->entries.push_back(record_of(*parent, dots, details, attributes, stamps));
    }
  }
  for (auto& child : parent->children) {
    if (!child->unfinished && kind_wanted(*child) && wildcard_match(child->name, name)) {
      find->entries.push_back(record_of(*child, child->name, details, attributes, stamps));
    }
  }
  rec.state = std::move(find);
  return find_next(rec);
}

int MemoryMachine::find_next(FindRecord& rec) {
  auto* find = static_cast<MemFind*>(rec.state.get());
  if (find == nullptr || find->next >= find->entries.size()) return fail(ERR_NOENT);
  const FindRecord& next = find->entries[find->next++];
  rec.attr = next.attr;
  rec.time = next.time;
  rec.date = next.date;
  rec.size = next.size;
  rec.name = next.name;
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::get_cwd(int drive, std::string& dir) {
  int d = drive == 0 ? current_drive_ : drive - 1;
  if (d < 0 || d >= 26 || drives_[d].root == nullptr) return fail(ERR_NODRIVE);
  dir = cwds_[d];
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::chdir(const std::string& path) {
  DosPath dp;
  MemNode* node = lookup(path);
  if (node == nullptr) return -1;
  if (!node->is_dir()) return fail(ERR_NOTDIR);
  dos_path_parse(path, current_drive_, cwds_, dp);
  std::string dir;
  for (const std::string& part : dp.parts) {
    if (!dir.empty()) dir += '\\';
    dir += upper(part);
  }
  cwds_[dp.drive] = dir;
  log.push_back("chdir " + path_of(node));
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::mkdir(int dir, const std::string& name, int, int) {
  std::string component;
  MemNode* parent = place_of(dir, name, component);
  if (parent == nullptr) return -1;
  if (child_of(parent, component) != nullptr) return fail(ERR_EXIST);
  MemNode* node = make_node(parent, component, ATTR_DIRECTORY);
  log.push_back("mkdir " + path_of(node));
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::rmdir(int dir, const std::string& name) {
  std::string component;
  MemNode* parent = place_of(dir, name, component);
  if (parent == nullptr) return -1;
  MemNode* node = child_at(dir, parent, component);
  if (node == nullptr) return fail(ERR_NOENT);
  std::string path = path_of(node);
  if (!node->is_dir()) return fail(ERR_NOTDIR);
  if (!node->children.empty()) return fail(ERR_NOTEMPTY);
  for (int d = 0; d < 26; ++d) {
    if (drives_[d].root != nullptr &&
        lookup(std::string(1, static_cast<char>('A' + d)) + ":\\" + cwds_[d]) == node) {
      return fail(ERR_BUSY);
    }
  }
  unlink_node(node);
  log.push_back("rmdir " + path);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::remove(int dir, const std::string& name) {
  std::string component;
  MemNode* node = child_at(dir, place_of(dir, name, component), component);
  if (node == nullptr) return sys_error == ERR_INVAL ? -1 : fail(ERR_NOENT);
  std::string path = path_of(node);
  if (node->is_dir() || (node->attr & ATTR_READONLY) != 0) return fail(ERR_ACCES);
  unlink_node(node);
  log.push_back("delete " + path);
  sys_error = ERR_NONE;
  return 0;
}

MemNode* MemoryMachine::rename_target(MemNode* node, int to_dir, const std::string& to,
                                      std::string& new_name) {
  MemNode* target = place_of(to_dir, to, new_name);
  if (target == nullptr) return nullptr;
  // Drives are apart: the drive of the node, and of the directory it goes to.
  const MemNode* from_root = node;
  while (from_root->parent != nullptr) from_root = from_root->parent;
  const MemNode* to_root = target;
  while (to_root->parent != nullptr) to_root = to_root->parent;
  if (from_root != to_root) {
    sys_error = ERR_XDEV;
    return nullptr;
  }
  return target;
}

int MemoryMachine::rename(int dir, const std::string& name, int to_dir, const std::string& to,
                          FileId& moved) {
  std::string component;
  MemNode* node = child_at(dir, place_of(dir, name, component), component);
  if (node == nullptr) return sys_error == ERR_INVAL ? -1 : fail(ERR_NOENT);
  std::string from = path_of(node);
  if (node->is_dir()) return fail(ERR_ISDIR);
  std::string new_name;
  MemNode* target = rename_target(node, to_dir, to, new_name);
  if (target == nullptr) return -1;
  // Only the entry itself may be in the way: a change of case.
  MemNode* there = child_of(target, new_name);
  if (there != nullptr && there != node) return fail(ERR_EXIST);
  move_node(node, target, upper(new_name));
  log.push_back("rename " + from + " " + path_of(node));
  moved = {0, reinterpret_cast<std::uintptr_t>(node)};
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                               FileId& moved) {
  std::string component;
  MemNode* node = child_at(dir, place_of(dir, name, component), component);
  if (node == nullptr) return sys_error == ERR_INVAL ? -1 : fail(ERR_NOENT);
  if (node->is_dir()) return fail(ERR_ISDIR);
  std::string new_name;
  MemNode* target = rename_target(node, to_dir, to, new_name);
  if (target == nullptr) return -1;
  std::string final_name = upper(new_name);
  if (MemNode* old = child_of(target, new_name); old != nullptr && old != node) {
    if (old->is_dir() || (old->attr & ATTR_READONLY) != 0) return fail(ERR_ACCES);
    final_name = old->name;
    disk_free += old->data.size();
    unlink_node(old);
  }
  std::string from = path_of(node);
  move_node(node, target, final_name);
  log.push_back("rename " + from + " " + path_of(node));
  moved = {0, reinterpret_cast<std::uintptr_t>(node)};
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::set_attr(int dir, const std::string& name, std::uint8_t attr) {
  std::string component;
  MemNode* node = child_at(dir, place_of(dir, name, component), component);
  if (node == nullptr) return sys_error == ERR_INVAL ? -1 : fail(ERR_NOENT);
  node->attr =
      static_cast<std::uint8_t>((node->attr & (ATTR_DIRECTORY | ATTR_VOLUME)) | (attr & 0x27));
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::make_writable(int dir, const std::string& name) {
  std::string component;
  MemNode* node = child_at(dir, place_of(dir, name, component), component);
  if (node == nullptr) return sys_error == ERR_INVAL ? -1 : fail(ERR_NOENT);
  return set_attr(dir, name, static_cast<std::uint8_t>(node->attr & ~ATTR_READONLY));
}

int MemoryMachine::file_id(int dir, const std::string& name, FileId& id) {
  std::string component;
  MemNode* node = nullptr;
  if (dir == BY_PATH) {
    node = lookup(name);
  } else if (name == ".") {
    // The directory of the handle itself.
    node = place_of(dir, name, component);
  } else {
    node = child_at(dir, place_of(dir, name, component), name);
  }
  if (node == nullptr) return fail(ERR_NOENT);
  id = {0, reinterpret_cast<std::uintptr_t>(node)};
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::open(int dir, const std::string& name, std::uint64_t& size) {
  std::string component;
  MemNode* parent = place_of(dir, name, component);
  if (parent == nullptr) return -1;
  MemNode* node = child_at(dir, parent, component);
  if (node == nullptr) return fail(ERR_NOENT);
  if (node->is_dir()) return fail(ERR_ISDIR);
  int handle = next_handle_++;
  files_[handle] = {node, 0};
  size = node->data.size();
  sys_error = ERR_NONE;
  return handle;
}

int MemoryMachine::create_temp(int dir, const std::string& name, int, TempFile& temp) {
  temp = TempFile();
  temp.target = name;
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return fail(ERR_INVAL);
  MemNode* parent = it->second;
  if (parent == nullptr) return fail(ERR_NOENT);
  std::string temp_name;
  do {
    temp_name = "PW" + std::to_string(++temp_counter_) + ".TMP";
  } while (child_of(parent, temp_name) != nullptr);
  MemNode* node = make_node(parent, temp_name, 0);
  node->unfinished = true;
  log.push_back("create " + path_of(node));
  int handle = next_handle_++;
  files_[handle] = {node, 0};
  temp.handle = handle;
  temp.dir = dir;
  temp.name = temp_name;
  sys_error = ERR_NONE;
  return handle;
}

int MemoryMachine::take_place_of(TempFile& temp) {
  const std::string name = temp.target;
  auto it = files_.find(temp.handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  MemNode* old = child_of(it->second.node->parent, name);
  if (old != nullptr) {
    if (old->is_dir() || (old->attr & ATTR_READONLY) != 0) return fail(ERR_ACCES);
    it->second.node->attr = old->attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
    temp.replaces = true;
  }
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::open_in_place(int dir, const std::string& name, TempFile& temp) {
  temp = TempFile();
  std::string component;
  MemNode* node = child_at(dir, place_of(dir, name, component), component);
  if (node == nullptr) return sys_error == ERR_INVAL ? -1 : fail(ERR_NOENT);
  if (node->is_dir() || (node->attr & ATTR_READONLY) != 0) return fail(ERR_ACCES);
  disk_free += node->data.size();
  node->data.clear();
  log.push_back("rewrite " + path_of(node));
  int handle = next_handle_++;
  files_[handle] = {node, 0};
  temp.handle = handle;
  temp.dir = dir;
  temp.target = name;
  temp.in_place = true;
  sys_error = ERR_NONE;
  return handle;
}

int MemoryMachine::copy_attributes(int dir, const std::string& name, TempFile& temp) {
  auto it = files_.find(temp.handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  std::string component;
  MemNode* node = child_at(dir, place_of(dir, name, component), component);
  if (node == nullptr) return sys_error == ERR_INVAL ? -1 : fail(ERR_NOENT);
  it->second.node->attr = node->attr & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::place_temp(TempFile& temp, FileId& placed) {
  const std::string name = temp.target;
  auto it = files_.find(temp.handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  MemNode* node = it->second.node;
  files_.erase(it);
  temp.handle = -1;
  if (temp.in_place) {
    placed = {0, reinterpret_cast<std::uintptr_t>(node)};
    temp = TempFile();
    sys_error = ERR_NONE;
    return 0;
  }
  MemNode* dir = node->parent;
  // The file it replaces keeps its name, as the host's rename over it does.
  std::string final_name = upper(name);
  if (MemNode* old = child_of(dir, name); old != nullptr && old != node) {
    if (!temp.replaces || old->is_dir()) {
      int error = temp.replaces ? ERR_ACCES : ERR_EXIST;
      discard_temp(temp);
      return fail(error);
    }
    final_name = old->name;
    disk_free += old->data.size();
    unlink_node(old);
  }
  std::string temp_path = path_of(node);
  node->unfinished = false;
  move_node(node, dir, final_name);
  log.push_back("commit " + temp_path + " " + path_of(node));
  placed = {0, reinterpret_cast<std::uintptr_t>(node)};
  temp = TempFile();
  sys_error = ERR_NONE;
  return 0;
}

void MemoryMachine::discard_temp(TempFile& temp) {
  MemNode* node = nullptr;
  if (temp.in_place) {
    files_.erase(temp.handle);
  } else if (auto it = files_.find(temp.handle); it != files_.end()) {
    node = it->second.node;
    files_.erase(it);
  } else if (auto d = dirs_.find(temp.dir); d != dirs_.end() && d->second != nullptr) {
    node = child_at(temp.dir, d->second, temp.name);
  }
  if (node != nullptr) {
    disk_free += node->data.size();
    log.push_back("delete " + path_of(node));
    unlink_node(node);
  }
  temp = TempFile();
}

long MemoryMachine::read(int handle, char* buffer, std::size_t size) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  OpenFile& f = it->second;
  std::size_t n = std::min(size, f.node->data.size() - std::min(f.pos, f.node->data.size()));
  f.node->data.copy(buffer, n, f.pos);
  f.pos += n;
  sys_error = ERR_NONE;
  return static_cast<long>(n);
}

long MemoryMachine::write(int handle, const char* data, std::size_t size) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  // A full disk takes what room it has left: a short count.
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, disk_free));
  it->second.node->data.append(data, n);
  it->second.pos += n;
  disk_free -= n;
  sys_error = n == size ? ERR_NONE : ERR_NOSPC;
  return static_cast<long>(n);
}

int MemoryMachine::close(int handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  files_.erase(it);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::copy_stamp(int from, int to) {
  auto a = files_.find(from), b = files_.find(to);
  if (a == files_.end() || b == files_.end()) return fail(ERR_INVAL);
  b->second.node->time = a->second.node->time;
  b->second.node->date = a->second.node->date;
  sys_error = ERR_NONE;
  return 0;
}

namespace {

// The machine keeps no change time: the content stands in for it.
FileVersion version_of(const MemNode* node) {
  FileVersion v;
  v.id = {0, reinterpret_cast<std::uintptr_t>(node)};
  v.size = node->data.size();
  v.write_time = node->date << 16 | node->time;
  v.change_time = static_cast<std::int64_t>(std::hash<std::string>()(node->data) ^ node->attr);
  return v;
}

}  // namespace

int MemoryMachine::open_file_version(int handle, FileVersion& version) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(ERR_INVAL);
  version = version_of(it->second.node);
  sys_error = ERR_NONE;
  return 0;
}

int MemoryMachine::file_version(int dir, const std::string& name, FileVersion& version) {
  std::string component;
  MemNode* parent = place_of(dir, name, component);
  if (parent == nullptr) return -1;
  MemNode* node = child_at(dir, parent, component);
  if (node == nullptr) return fail(ERR_NOENT);
  version = version_of(node);
  sys_error = ERR_NONE;
  return 0;
}

bool MemoryMachine::heap_take(std::size_t bytes) {
  if (bytes > heap_budget - std::min(heap_used, heap_budget)) return false;
  heap_used += bytes;
  return true;
}

void MemoryMachine::heap_release(std::size_t bytes) { heap_used -= std::min(bytes, heap_used); }

int MemoryMachine::read_key() {
  if (keys.empty()) return fail(ERR_NONE);
  int key = keys.front();
  keys.pop_front();
  return key;
}

int MemoryMachine::put_stream(int stream, const char* data, std::size_t size) {
  if (stream == 1 && stdout_error != 0) return stdout_error;
  (stream == 1 ? out : err).append(data, size);
  if (stream == 1) ++stdout_writes;
  transcript.append(data, size);
  return 0;
}

int MemoryMachine::read_line(std::string& line, std::size_t limit) {
  if (stdin_pos_ >= stdin_text.size()) return fail(ERR_NONE);
  std::size_t end = stdin_text.find_first_of("\r\n", stdin_pos_);
  if (end == std::string::npos) end = stdin_text.size();
  if (end - stdin_pos_ > limit) {
    line = stdin_text.substr(stdin_pos_, limit);
    stdin_pos_ += limit;
    return 1;
  }
  line = stdin_text.substr(stdin_pos_, end - stdin_pos_);
  stdin_pos_ = end + 1;
  if (end < stdin_text.size() && stdin_text[end] == '\r' && stdin_pos_ < stdin_text.size() &&
      stdin_text[stdin_pos_] == '\n') {
    ++stdin_pos_;
  }
  return 0;
}

int MemoryMachine::run_command(const std::string& line, int& status) {
  // DOS runs nothing without COMSPEC, nor a line longer than its interpreter takes.
  if (comspec.empty()) return fail(ERR_NOENT);
  if (line.size() > 123) return fail(ERR_NAMETOOLONG);
  commands.push_back(line);
  status = command_status;
  sys_error = ERR_NONE;
  return 0;
}
