// Directory handles and the directory search (FindFirstFileExW).
#include "dos/dos_stamp.h"
#include "dos/search_pattern.h"
#include "dos/windows_names.h"
#include "platform/win32/host.h"

namespace win32 {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_dots(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == L'\0') ||
         (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

// True when the path (`\\?\C:\` or `\\?\UNC\server\share\`) names a volume's root.
bool is_volume_root(const std::wstring& path) {
  std::size_t start = path.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? 8 : 4;
  std::size_t separators = 0;
  for (std::size_t i = start; i < path.size(); ++i) {
    if (path[i] == L'\\' && i + 1 < path.size()) ++separators;
  }
  return start == 8 ? separators <= 1 : separators == 0;
}

HANDLE search(const std::wstring& pattern, WIN32_FIND_DATAW& data) {
  return FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                          FIND_FIRST_EX_LARGE_FETCH);
}

}  // namespace

Win32Find::~Win32Find() {
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

int Win32Platform::open_dir(int dir, const std::string& name) {
  std::wstring host;
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  int drive = -1;
  if (dir != BY_PATH && name == "..") {
    // The folder that holds the directory as the system names it now; a root has none.
    if (dir_path(dir, host) != 0) return -1;
    std::size_t cut = host.find_last_of(L'\\', host.size() - 2);
    if (cut == std::wstring::npos || (host.size() == 7 && host[5] == L':')) return fail(ERR_NOENT);
    // A drive's root keeps its backslash: without it the path names the volume.
    host.resize(host[cut - 1] == L':' ? cut + 1 : cut);
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    drive = slots_[static_cast<std::size_t>(dir - 3)].drive;
  } else if (dir != BY_PATH) {
    if (entry_path(dir, name, host) != 0) return -1;
    // Never through a link: a directory swapped for one since it was found is refused.
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    drive = slots_[static_cast<std::size_t>(dir - 3)].drive;
  } else {
    DosPath dp;
    if (resolve(name, host, &dp) != 0) return -1;
    if (dp.parts.empty()) host += L'\\';
    drive = dp.drive;
  }
  HANDLE h = CreateFileW(host.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    int error = code == ERROR_PATH_NOT_FOUND ? ERR_NOENT : map_error(code);
    // A folder found by name that Windows would not make is one the host cannot open:
    // said, never taken for one that has gone.
    if (error == ERR_NOENT && dir != BY_PATH && !windows_makes_name(name)) error = ERR_BADNAME;
    return fail(error);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    fail_last();
    CloseHandle(h);
    return -1;
  }
  bool is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  bool is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!is_dir || (is_link && dir != BY_PATH)) {
    CloseHandle(h);
    return fail(ERR_NOTDIR);
  }
  FileId id{info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  int number = take_slot(h, true, host, id, drive);
  if (number < 0) {
    CloseHandle(h);
    return -1;
  }
  sys_error = ERR_NONE;
  return number;
}

int Win32Platform::close_dir(int handle) {
  HANDLE h = handle_of(handle, true);
  if (h == nullptr) return fail(ERR_INVAL);
  slots_[static_cast<std::size_t>(handle - 3)] = Slot{};
  free_slots_.push_back(handle);
  if (!CloseHandle(h)) return fail_last();
  sys_error = ERR_NONE;
  return 0;
}

namespace {

// Fills `rec` from a found entry; false when the mask passes it over.
bool fill_record(const WIN32_FIND_DATAW& data, std::uint8_t mask, FindRecord& rec) {
  rec.attr = dos_attributes(data.dwFileAttributes);
  int hidden_kinds = rec.attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
  if ((hidden_kinds & ~mask) != 0) return false;
  bool is_dir = (rec.attr & ATTR_DIRECTORY) != 0;
  rec.size = is_dir ? 0 : (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  pack_filetime(data.ftLastWriteTime, rec.time, rec.date);
  return true;
}

// A name the search gives: one the DOS view can show and Windows can use. Wine hands on
// names from the host's file system that hold characters Windows never has in a name.
bool usable_name(const std::string& name) {
  return showable_name(name) && windows_holds_name(name);
}

void fill_dots(const char* name, FindRecord& rec) {
  rec.attr = ATTR_DIRECTORY;
  rec.size = 0;
  rec.time = 0;
  rec.date = pack_date(1980, 1, 1);
  rec.name = name;
}

}  // namespace

int Win32Platform::find_first(int dir, const std::string& pattern, std::uint8_t mask,
                              FindRecord& rec, FindWanted) {
  rec.state.reset();
  rec.unshowable = 0;
  auto find = std::make_unique<Win32Find>();
  find->mask = mask;
  std::wstring host_dir;
  if (dir == BY_PATH) {
    std::wstring host;
    DosPath dp;
    if (resolve(pattern, host, &dp) != 0) return -1;
    if (dp.parts.empty()) return fail(ERR_NOENT);
    find->pattern = dp.parts.back();
    if (!has_wildcards(find->pattern)) {
      // One named entry: looked up directly, never by reading its directory.
      WIN32_FIND_DATAW data;
      HANDLE h = search(host, data);
      if (h == INVALID_HANDLE_VALUE) return fail(ERR_NOENT);
      FindClose(h);
      rec.name = narrow(data.cFileName, wcslen(data.cFileName));
      if (!usable_name(rec.name) || (is_temp_name(rec.name) && is_unfinished_temp(host)) ||
          !fill_record(data, mask, rec)) {
        return fail(ERR_NOENT);
      }
      rec.state = std::move(find);
      sys_error = ERR_NONE;
      return 0;
    }
    host_dir = host.substr(0, host.rfind(L'\\') + 1);
  } else {
    if (dir_path(dir, host_dir) != 0) return -1;
    find->pattern = pattern;
  }
  // The root of a drive has no "." and ".."; they come first everywhere else, as on DOS,
  // whatever order the file system keeps.
  find->dots_left = is_volume_root(host_dir) ? 0 : 2;
  find->dir = host_dir;
  // Every name is read and matched here: the system's own matching also tries 8.3 aliases
  // and has rules of its own for '?' and '.'.
  find->find = search(host_dir + L'*', find->data);
  if (find->find == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) return fail(ERR_NOENT);
    return fail(map_error(code));
  }
  find->have_data = true;
  rec.state = std::move(find);
  return find_next(rec);
}

int Win32Platform::find_next(FindRecord& rec) {
  auto* find = static_cast<Win32Find*>(rec.state.get());
  if (find == nullptr || find->find == INVALID_HANDLE_VALUE) return fail(ERR_NOENT);
  while (find->dots_left > 0) {
    const char* dots = find->dots_left-- == 2 ? "." : "..";
    if ((find->mask & ATTR_DIRECTORY) != 0 && wildcard_match(dots, find->pattern)) {
      fill_dots(dots, rec);
      sys_error = ERR_NONE;
      return 0;
    }
  }
  for (;;) {
    if (!find->have_data && !FindNextFileW(find->find, &find->data)) break;
    find->have_data = false;
    const wchar_t* wide = find->data.cFileName;
    if (is_dots(wide)) continue;
    std::string name = narrow(wide, wcslen(wide));
    if (is_temp_name(name) && is_unfinished_temp(find->dir + wide)) continue;
    if (!usable_name(name)) {
      ++rec.unshowable;
      continue;
    }
    if (!wildcard_match(name, find->pattern)) continue;
    if (fill_record(find->data, find->mask, rec)) {
      rec.name = std::move(name);
      sys_error = ERR_NONE;
      return 0;
    }
  }
  DWORD code = GetLastError();
  FindClose(find->find);
  find->find = INVALID_HANDLE_VALUE;
  return fail(code == ERROR_NO_MORE_FILES ? ERR_NOENT : map_error(code));
}

}  // namespace win32
