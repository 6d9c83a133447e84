// The sys_ operations forward to the platform in use.
#include "platform/platform.h"

#include "dos/windows_names.h"

namespace {
// Held, not owned, and null until sys_use sets it. That has to happen before any forwarding call
// below, and before other threads make one: only sys_error_text checks for null.
Platform* current = nullptr;

// True, with ERR_BADNAME, when the last component of `path` is a name that Windows would
// not make: no host creates one, as DOS could not.
bool refuses_name(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  // Trailing separators are gone by now, so `C:\DIR\` is judged by `DIR`. With no separator left,
  // a drive prefix is dropped: `A:FOO` is judged by `FOO`.
  std::size_t cut = path.find_last_of("\\/");
  std::string_view name = cut != std::string_view::npos        ? path.substr(cut + 1)
                          : path.size() >= 2 && path[1] == ':' ? path.substr(2)
                                                               : path;
  // The two dot names are let through unjudged, so whatever is wrong with using them is for the
  // platform to report.
  if (name == "." || name == ".." || windows_makes_name(name)) return false;
  sys_error = ERR_BADNAME;
  return true;
}
}  // namespace

void sys_use(Platform* platform) { current = platform; }
Platform* sys_platform() { return current; }

int sys_open_dir(int dir, const std::string& name) { return current->open_dir(dir, name); }
int sys_close_dir(int handle) { return current->close_dir(handle); }
int sys_find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                   FindWanted wanted) {
  return current->find_first(dir, pattern, mask, rec, wanted);
}
int sys_find_first(const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                   FindWanted wanted) {
  return current->find_first(BY_PATH, pattern, mask, rec, wanted);
}
int sys_find_next(FindRecord& rec) { return current->find_next(rec); }
// This and sys_read_dir_next share one platform method; its `first` argument alone tells a fresh
// start from going on with the place kept for the listing.
int sys_read_dir(int dir, FindWanted wanted, DirListing& out) {
  return current->read_dir(dir, wanted, true, out);
}
int sys_read_dir_next(int dir, FindWanted wanted, DirListing& out) {
  return current->read_dir(dir, wanted, false, out);
}
int sys_reader_threads() { return current->reader_threads(); }
void sys_reader_begins() { current->reader_begins(); }
int sys_reader_token() { return current->reader_token(); }
int sys_handles_allowed() { return current->handles_allowed(); }
int sys_adopt_dir(int owner, int dir) { return current->adopt_dir(owner, dir); }
bool sys_host_path_elsewhere(int drive, const std::string& host_path, std::string& root) {
  return current->host_path_elsewhere(drive, host_path, root);
}

int read_whole_dir(int dir, FindWanted wanted, DirListing& out) {
  out.clear();
  // 1 asks for another part, while 0 and -1 end the loop and become the result. After -1, `out`
  // still holds what the earlier parts appended.
  int more = sys_read_dir(dir, wanted, out);
  while (more > 0) more = sys_read_dir_next(dir, wanted, out);
  return more;
}

int Directories::adopt_dir(int, int) {
  // Only one thread walks: there is nothing to adopt from.
  sys_error = ERR_INVAL;
  return -1;
}

bool Directories::host_path_elsewhere(int, const std::string&, std::string&) { return false; }

// Builds the part-wise read from find_first and find_next. The search lives in `out.search`
// between calls, so the caller must pass the same listing for each next part; a null state there
// means that the read has ended.
int Directories::read_dir(int dir, FindWanted wanted, bool first, DirListing& out) {
  // A part of this many entries; the search keeps its place in `out` until the next.
  constexpr std::size_t kPart = 32;
  FindRecord& rec = out.search;
  // The search counts the names it passes over from its start; a part adds its own.
  std::size_t passed_before = first ? 0 : rec.unshowable;
  int found;
  if (first) {
    found = find_first(dir, "*.*", FIND_ALL, rec, wanted);
  } else if (rec.state != nullptr) {
    found = find_next(rec);
  } else {
    sys_error = ERR_NONE;  // the last part ended the search
    return 0;
  }
  for (std::size_t n = 0; found == 0; found = find_next(rec)) {
    // Entries skipped here do not raise `n`, so a part may take more than 32 search steps but
    // never adds more than 32 entries.
    if ((rec.attr & ATTR_VOLUME) != 0 || rec.name == "." || rec.name == "..") continue;
    // The first two zeros are placeholders that add() overwrites with the name's place and length.
    // The last says that no file number is known, as a search record carries none.
    out.add(rec.name, DirRecord{0, 0, rec.attr, rec.time, rec.date, rec.size, 0});
    // Returning before the loop's find_next leaves the search at the entry just added, so the next
    // part starts with the one after it and nothing is lost or repeated. A directory of exactly 32
    // entries gives 1 here, then an empty part with 0.
    if (++n == kPart) {
      // The search's count runs from its start, so only the growth is added: 3 names passed by the
      // end of one part and 5 by the end of the next add 3, then 2.
      out.unshowable += rec.unshowable - passed_before;
      sys_error = ERR_NONE;
      return 1;
    }
  }
  out.unshowable += rec.unshowable - passed_before;
  // Frees the search and marks the read as ended, after a failure too: a further call for the next
  // part gives 0 and adds nothing. The state's destructor must leave sys_error alone, because it
  // is tested next.
  rec.state.reset();
  // The end of the entries and a real failure both leave the loop with a nonzero `found`. Only
  // ERR_NOENT means the end, and it is turned into success.
  if (sys_error != ERR_NOENT) return -1;
  sys_error = ERR_NONE;
  return 0;
}
int sys_get_drive() { return current->get_drive(); }
int sys_get_cwd(int drive, std::string& out) { return current->get_cwd(drive, out); }
void sys_get_date(int& year, int& month, int& day) { current->get_date(year, month, day); }
int sys_chdir(const std::string& path) { return current->chdir(path); }
// The name is judged before the platform is asked, so a refused one never reaches the host. For a
// DOS path only the last component counts.
int sys_mkdir(int dir, const std::string& name, int like, int up) {
  return refuses_name(name) ? -1 : current->mkdir(dir, name, like, up);
}
int sys_mkdir(const std::string& path) { return sys_mkdir(BY_PATH, path); }
int sys_rmdir(int dir, const std::string& name) { return current->rmdir(dir, name); }
int sys_delete(int dir, const std::string& name) { return current->remove(dir, name); }
int sys_delete(const std::string& path) { return current->remove(BY_PATH, path); }
bool sys_exists(const std::string& path) {
  int saved = sys_error;
  bool found = current->exists(path);
  sys_error = saved;
  return found;
}
// Only the new name is judged, so an entry that already bears a refused name can still be renamed
// to a good one.
int sys_rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                    FileId& moved) {
  return refuses_name(to) ? -1 : current->rename_over(dir, name, to_dir, to, moved);
}
int sys_rename(int dir, const std::string& name, int to_dir, const std::string& to, FileId& moved) {
  return refuses_name(to) ? -1 : current->rename(dir, name, to_dir, to, moved);
}
int sys_set_attr(int dir, const std::string& name, std::uint8_t attr) {
  return current->set_attr(dir, name, attr);
}
int sys_make_writable(int dir, const std::string& name) {
  return current->make_writable(dir, name);
}
int sys_file_id(int dir, const std::string& name, FileId& id) {
  return current->file_id(dir, name, id);
}
// The saved sys_error is put back whatever the outcome, so the return value is the only sign of
// failure.
bool dir_identity(int dir, FileId& id) {
  int saved = sys_error;
  bool known = current->file_id(dir, ".", id) == 0;
  sys_error = saved;
  return known;
}
bool sys_same_file(const std::string& a, const std::string& b) {
  int saved = sys_error;
  // Both start as zeros and would compare equal, so the comparison counts only after both look-ups
  // succeeded; a path that cannot be identified gives false.
  FileId ia, ib;
  bool same =
      current->file_id(BY_PATH, a, ia) == 0 && current->file_id(BY_PATH, b, ib) == 0 && ia == ib;
  sys_error = saved;
  return same;
}
int sys_open(int dir, const std::string& name) {
  std::uint64_t size;
  return current->open(dir, name, size);
}
int sys_open(const std::string& path) { return sys_open(BY_PATH, path); }
int sys_open(int dir, const std::string& name, std::uint64_t& size) {
  return current->open(dir, name, size);
}
int sys_create_temp(int dir, const std::string& name, int like, TempFile& temp) {
  // The platform is not called here, so `temp` is emptied in its place: the caller finds handle -1
  // and nothing left from an earlier use.
  if (refuses_name(name)) {
    temp = TempFile();
    return -1;
  }
  return current->create_temp(dir, name, like, temp);
}
int sys_take_place_of(TempFile& temp) { return current->take_place_of(temp); }
int sys_copy_attributes(int dir, const std::string& name, TempFile& temp) {
  return current->copy_attributes(dir, name, temp);
}
int sys_place_temp(TempFile& temp, FileId& placed) { return current->place_temp(temp, placed); }
// Usually called while cleaning up after a failure, so the reason for that failure must outlast
// the discard.
void sys_discard_temp(TempFile& temp) {
  int saved = sys_error;
  current->discard_temp(temp);
  sys_error = saved;
}
bool is_temp_name(std::string_view name) {
  if (name.size() < 9 || name.compare(0, 3, "~pw") != 0) return false;
  std::size_t at = 3;
  // Moves `at` past a run of decimal digits; false when there is none, so both numbers must have
  // at least one digit.
  auto digits = [&] {
    std::size_t start = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    return at > start;
  };
  // The order counts, since each test moves `at` for the next. In `~pw12-3.tmp` the first run
  // takes `at` from 3 to 5, the dash to 6 and the second run to 7, where exactly `.tmp` must
  // remain. The bound is tested before the character is read.
  if (!digits() || at >= name.size() || name[at++] != '-' || !digits()) return false;
  return name.substr(at) == ".tmp";
}
int Files::open_in_place(int, const std::string&, TempFile& temp) {
  // Emptied although nothing is opened, so a caller that looks at `temp` sees no handle.
  temp = TempFile();
  sys_error = ERR_NOTSUP;
  return -1;
}
int sys_open_in_place(int dir, const std::string& name, TempFile& temp) {
  return current->open_in_place(dir, name, temp);
}
int Files::copy_link(int, const std::string&, int, const std::string&, bool, bool, FileId&) {
  sys_error = ERR_NOTSUP;
  return -1;
}
std::uint64_t sys_free_space(int dir) { return current->free_space(dir); }
int sys_copy_link(int dir, const std::string& name, int to_dir, const std::string& to, bool replace,
                  bool keep_stamp, FileId& placed) {
  return current->copy_link(dir, name, to_dir, to, replace, keep_stamp, placed);
}
long Files::copy_data(int, int, std::size_t) {
  sys_error = ERR_NOTSUP;
  return -1;
}
long sys_copy_data(int from, int to, std::size_t size) {
  return current->copy_data(from, to, size);
}
long sys_read(int handle, char* buffer, std::size_t size) {
  return current->read(handle, buffer, size);
}
long sys_write(int handle, const char* data, std::size_t size) {
  return current->write(handle, data, size);
}
int sys_close(int handle) { return current->close(handle); }
int sys_copy_stamp(int from, int to) { return current->copy_stamp(from, to); }
int sys_open_file_version(int handle, FileVersion& version) {
  return current->open_file_version(handle, version);
}
int sys_file_version(int dir, const std::string& name, FileVersion& version) {
  return current->file_version(dir, name, version);
}
std::uint32_t sys_free_memory() { return current->free_memory(); }
// The platform answers only yes or no; the reason is set here. Success leaves sys_error as it was.
bool sys_heap_take(std::size_t bytes) {
  if (current->heap_take(bytes)) return true;
  sys_error = ERR_NOMEM;
  return false;
}
void sys_heap_release(std::size_t bytes) { current->heap_release(bytes); }

const char* sys_error_text(int code) {
  // Host numbers are stored shifted up by ERR_HOST, so ERR_HOST + 2 asks the platform for its text
  // for 2. Smaller codes, and all codes while no platform is set, use the program's own texts.
  if (code < ERR_HOST || current == nullptr) return own_error_text(code);
  // Static to the thread so that the returned pointer outlives the call. The next host code asked
  // for on this thread overwrites it, so copy the text to keep two at once.
  thread_local std::string text;
  text = current->host_error_text(code - ERR_HOST);
  return text.empty() ? own_error_text(ERR_UNKNOWN) : text.c_str();
}
int sys_read_key() { return current->read_key(); }
bool sys_is_device(int handle) { return current->is_device(handle); }
bool sys_is_terminal(int handle) { return current->is_terminal(handle); }
int sys_put_stream(int stream, const char* data, std::size_t size) {
  // Reporting an error must not change the error being reported; a failed write shows only in the
  // result.
  int saved = sys_error;
  int result = current->put_stream(stream, data, size);
  sys_error = saved;
  return result;
}
int sys_read_line(std::string& line, std::size_t limit) { return current->read_line(line, limit); }
std::string Processes::command_path(int, const std::string&, const std::string& dos_path) {
  return dos_path;
}
std::string sys_command_path(int dir, const std::string& name, const std::string& dos_path) {
  return current->command_path(dir, name, dos_path);
}
bool Processes::command_name_stands(const std::string&) { return true; }
bool sys_command_name_stands(const std::string& name) { return current->command_name_stands(name); }
Interpreter sys_command_interpreter() { return current->command_interpreter(); }
int sys_run_command(const std::string& line, int& status) {
  return current->run_command(line, status);
}
bool sys_interrupted() { return current->interrupted(); }
void sys_end_interrupted() {
  current->end_interrupted();
  // Tells the compiler that control never gets here. A platform whose end_interrupted returned
  // would cause undefined behaviour.
  __builtin_unreachable();
}
int Processes::start_thread(std::thread& thread, std::function<void()> body) {
  try {
    // `thread` must not be joinable on entry, since assigning over a running thread ends the
    // program. The handler below covers only the start: an exception that escapes `body` is raised
    // on the new thread and is not caught here.
    thread = std::thread(std::move(body));
    return 0;
  } catch (const std::exception&) {
    // std::system_error when the host refuses a thread, std::bad_alloc for its state.
    sys_error = ERR_NOMEM;
    return -1;
  }
}
int sys_start_thread(std::thread& thread, std::function<void()> body) {
  return current->start_thread(thread, std::move(body));
}
// As with sys_end_interrupted, the platform's exit must not return.
void sys_exit(int status) {
  current->exit(status);
  __builtin_unreachable();
}
