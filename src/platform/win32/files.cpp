// Files and directories: removal, making, renaming, attributes, opening, temporary
// files, stamps.
#include "dos/case_fold.h"
#include "dos/search_pattern.h"
#include "platform/win32/host.h"

namespace win32 {

namespace {

// Sharing for deletion lets an entry be removed or renamed while open() still holds it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Must pack the index just as note_cwd and dir_path do, since the identities are compared with
// each other.
FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Any reparse point counts as a link, whatever its kind.
bool is_link(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A link to a directory carries both bits and is not a directory here: rmdir refuses it and remove
// takes it.
bool is_dir(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(info);
}

// Marks an open entry for deletion: it goes when its last handle is closed. The system's
// own reason when it cannot (a directory that is not empty).
int delete_open(HANDLE h, const std::wstring& host, bool directory) {
  // The handle must have been opened with DELETE access.
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) {
    return 0;
  }
  DWORD code = GetLastError();
  // Only these three codes mean that the file system cannot delete by handle. Any other is the
  // real answer, and trying again by path would only blur it.
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED &&
      code != ERROR_INVALID_FUNCTION) {
    return fail(map_error(code));
  }
  // A file system without deletion by handle: by the path that reached the entry.
  BOOL done = directory ? RemoveDirectoryW(host.c_str()) : DeleteFileW(host.c_str());
  return done ? 0 : fail_last();
}

// True when another handle keeps the file `host` from being replaced: it is open without
// sharing its deletion (the system says "access denied" when a rename would replace it).
bool replace_busy(const std::wstring& host) {
  HANDLE h = CreateFileW(host.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

// Opens the entry itself, a link included, and a directory as well as a file. The right to read
// attributes is always added, so an `access` of 0 is enough to learn the identity. On failure
// sys_error is set and `info` must not be used.
HANDLE Win32Platform::open_entry(const std::wstring& host, DWORD access,
                                 BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h =
      CreateFileW(host.c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    fail_last();
    return h;
  }
  if (!GetFileInformationByHandle(h, &info)) {
    // The error is taken before CloseHandle, which could change it.
    fail_last();
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// A new directory takes the access list that its parent passes on, whatever `like`.
int Win32Platform::mkdir(int dir, const std::string& name, int, int) {
  std::wstring host;
  if (entry_path(dir, name, host) != 0) return -1;
  if (!CreateDirectoryW(host.c_str(), nullptr)) return fail_last();
  sys_error = ERR_NONE;
  return 0;
}

int Win32Platform::rmdir(int dir, const std::string& name) {
  std::wstring host;
  if (dir == BY_PATH) {
    DosPath dp;
    if (resolve(name, host, &dp) != 0) return -1;
    if (dp.parts.empty()) return fail(ERR_ACCES);
  }
  if (entry_path(dir, name, host) != 0) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE h = open_entry(host, DELETE, info);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int result = 0;
  if (!is_dir(info)) {
    result = fail(ERR_NOTDIR);
  } else if (is_current_dir(id_of(info))) {
    result = fail(ERR_BUSY);
  } else {
    result = delete_open(h, host, true);
  }
  CloseHandle(h);
  if (result == 0) sys_error = ERR_NONE;
  return result;
}

int Win32Platform::remove(int dir, const std::string& name) {
  std::wstring host;
  if (entry_path(dir, name, host) != 0) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE h = open_entry(host, DELETE, info);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int result = 0;
  if (is_dir(info) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    result = fail(ERR_ACCES);
  } else {
    result =
        delete_open(h, host, is_link(info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY));
  }
  CloseHandle(h);
  if (result != 0) return -1;
  sys_error = ERR_NONE;
  return 0;
}

// True for directories and for the root of a drive that exists. A pattern is never a name, so it
// gives false without asking the system.
bool Win32Platform::exists(const std::string& path) {
  std::wstring host;
  DosPath dp;
  if (resolve(path, host, &dp) != 0) return false;
  if (dp.parts.empty()) return true;
  if (has_wildcards(dp.parts.back())) return false;
  return GetFileAttributesW(host.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The checks that rename and rename_over share. It fills both host paths and the source's `info`.
// The target is resolved first, so an error in it is reported before one in the source.
int Win32Platform::rename_paths(int dir, const std::string& name, int to_dir, const std::string& to,
                                std::wstring& from, std::wstring& target,
                                BY_HANDLE_FILE_INFORMATION& info) {
  int to_drive = -1;
  if (to_dir == BY_PATH) {
    DosPath b;
    if (resolve(to, target, &b) != 0) return -1;
    if (b.parts.empty() || has_wildcards(b.parts.back())) return fail(ERR_NOENT);
    to_drive = b.drive;
  } else {
    if (entry_path(to_dir, to, target) != 0) return -1;
    if (handle_of(to_dir, true) != nullptr) {
      to_drive = slots_[static_cast<std::size_t>(to_dir - 3)].drive;
    }
  }
  int from_drive = -1;
  if (dir == BY_PATH) {
    DosPath a;
    // Parsed here only for the drive; entry_path below does the full check of the source.
    if (dos_path_parse(name, current_drive_, cwds_, a) != 0) return -1;
    from_drive = a.drive;
  } else if (handle_of(dir, true) != nullptr) {
    from_drive = slots_[static_cast<std::size_t>(dir - 3)].drive;
  }
  // A drive of -1 is unknown and skips the test. From C: (2) to D: (3) gives ERR_XDEV before the
  // source is even looked for.
  if (from_drive >= 0 && to_drive >= 0 && from_drive != to_drive) return fail(ERR_XDEV);
  if (entry_path(dir, name, from) != 0) return -1;
  HANDLE h = open_entry(from, 0, info);
  if (h == INVALID_HANDLE_VALUE) return -1;
  CloseHandle(h);
  // Tests the raw bit and not is_dir, so links to directories are refused as well.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(ERR_ISDIR);
  return 0;
}

int Win32Platform::rename(int dir, const std::string& name, int to_dir, const std::string& to,
                          FileId& moved) {
  std::wstring from, target;
  BY_HANDLE_FILE_INFORMATION info;
  if (rename_paths(dir, name, to_dir, to, from, target, info) != 0) return -1;
  // Never replaces: a DOS rename fails when the new name exists, unless it is the entry
  // itself (a change of case).
  BY_HANDLE_FILE_INFORMATION there;
  HANDLE t = open_entry(target, 0, there);
  if (t != INVALID_HANDLE_VALUE) {
    CloseHandle(t);
    if (!(id_of(there) == id_of(info))) return fail(ERR_EXIST);
  }
  if (!MoveFileExW(from.c_str(), target.c_str(), 0)) return fail_last();
  moved = id_of(info);
  sys_error = ERR_NONE;
  return 0;
}

int Win32Platform::rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                               FileId& moved) {
  std::wstring from, target;
  BY_HANDLE_FILE_INFORMATION info;
  if (rename_paths(dir, name, to_dir, to, from, target, info) != 0) return -1;
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(ERR_LOOP);
  }
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return fail(ERR_ACCES);
  }
  if (!MoveFileExW(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return fail_last();
  moved = id_of(info);
  sys_error = ERR_NONE;
  return 0;
}

int Win32Platform::set_attr_at(const std::wstring& host, std::uint8_t attr, bool keep_others,
                               std::uint8_t clear) {
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE h = open_entry(host, FILE_WRITE_ATTRIBUTES, info);
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (is_link(info)) {
    CloseHandle(h);
    return fail(ERR_NOTSUP);
  }
  constexpr DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  DWORD bits = keep_others ? info.dwFileAttributes & kDosBits & ~DWORD{clear} : attr & kDosBits;
  // The other bits (directory, compressed, not indexed ...) stay as the system keeps them;
  // a word of none means "normal" to the system.
  DWORD others =
      info.dwFileAttributes & ~kDosBits & ~DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL};
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = bits | others;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  BOOL done = SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  DWORD code = GetLastError();
  // A bit that the file system does not keep (Wine stores no read-only for a folder) did
  // not take: said, never taken for done. The archive bit is one Wine shows on every
  // entry and never stores.
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  BY_HANDLE_FILE_INFORMATION after;
  bool took = !done || (GetFileInformationByHandle(h, &after) &&
                        (after.dwFileAttributes & kKept) == (basic.FileAttributes & kKept));
  CloseHandle(h);
  if (!done) return fail(map_error(code));
  if (!took) return fail(ERR_NOTSUP);
  sys_error = ERR_NONE;
  return 0;
}

int Win32Platform::set_attr(int dir, const std::string& name, std::uint8_t attr) {
  std::wstring host;
  if (entry_path(dir, name, host) != 0) return -1;
  return set_attr_at(host, attr, false, 0);
}

int Win32Platform::make_writable(int dir, const std::string& name) {
  std::wstring host;
  if (entry_path(dir, name, host) != 0) return -1;
  return set_attr_at(host, 0, true, ATTR_READONLY);
}

int Win32Platform::file_id(int dir, const std::string& name, FileId& id) {
  if (dir != BY_PATH && name == ".") {
    // The directory of the handle itself, as it was when opened: a path ending in \. names
    // nothing once it begins with \\?\.
    if (handle_of(dir, true) == nullptr) return fail(ERR_INVAL);
    id = slots_[static_cast<std::size_t>(dir - 3)].id;
    sys_error = ERR_NONE;
    return 0;
  }
  std::wstring host;
  if (entry_path(dir, name, host) != 0) return -1;
  // A link is followed, as opening it would.
  HANDLE h = CreateFileW(host.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail_last();
  BY_HANDLE_FILE_INFORMATION info;
  BOOL done = GetFileInformationByHandle(h, &info);
  DWORD code = GetLastError();
  CloseHandle(h);
  if (!done) return fail(map_error(code));
  id = id_of(info);
  sys_error = ERR_NONE;
  return 0;
}

int Win32Platform::open(int dir, const std::string& name, std::uint64_t& size) {
  std::wstring host;
  if (entry_path(dir, name, host) != 0) return -1;
  HANDLE h = CreateFileW(host.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail_last();
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    bool directory = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(h);
    return fail(directory ? ERR_ISDIR : ERR_NOTREG);
  }
  int number = take_slot(h, false);
  if (number < 0) {
    CloseHandle(h);
    return -1;
  }
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  sys_error = ERR_NONE;
  return number;
}

namespace {

// Marks an open file to go when its last handle is closed, or keeps it again: a new
// file goes with the process however that ends, until it is placed.
void set_delete_on_close(HANDLE h, bool on) {
  // Needs the DELETE access that create_temp asks for. Where the file system cannot do this, the
  // file stays until discard_temp deletes it by name.
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(on ? TRUE : FALSE)};
  SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

int Win32Platform::create_temp(int dir, const std::string& name, int, TempFile& temp) {
  temp = TempFile();
  temp.target = name;
  std::wstring host_dir;
  if (dir_path(dir, host_dir) != 0) return -1;
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string temp_name;
  DWORD code = ERROR_SUCCESS;
  for (int tries = 0; tries < 100 && h == INVALID_HANDLE_VALUE; ++tries) {
    temp_name = "~pw" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++temp_counter_) + ".tmp";
    // Shared for reading alone: a later run that can open it for itself knows that the run
    // that made it has ended.
    h = CreateFileW((host_dir + widen(temp_name)).c_str(),
                    GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    code = GetLastError();
    if (h == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (h == INVALID_HANDLE_VALUE) return fail(map_error(code));
  int number = take_slot(h, false);
  if (number < 0) {
    CloseHandle(h);
    DeleteFileW((host_dir + widen(temp_name)).c_str());
    return -1;
  }
  set_delete_on_close(h, true);
  set_unfinished_temp(host_dir + widen(temp_name));
  temp.handle = number;
  temp.dir = dir;
  temp.name = temp_name;
  sys_error = ERR_NONE;
  return number;
}

int Win32Platform::take_place_of(TempFile& temp) {
  const std::string name = temp.target;
  HANDLE h = handle_of(temp.handle, false);
  if (h == nullptr) return fail(ERR_INVAL);
  std::wstring host;
  if (entry_path(temp.dir, name, host) != 0) return -1;
  DWORD attributes = GetFileAttributesW(host.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    sys_error = ERR_NONE;
    return 0;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fail(ERR_LOOP);
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return fail(ERR_ACCES);
  }
  // A file that another program holds open without letting it be replaced: said now, as
  // for a source, before anything is written.
  if (replace_busy(host)) return fail(ERR_BUSY);
  // The hidden, system and archive bits of the file it replaces, as an emptied file keeps.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes =
      attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return fail_last();
  temp.replaces = true;
  sys_error = ERR_NONE;
  return 0;
}

// Unlike take_place_of, this copies the read-only bit too and needs the source to exist. The open
// handle can still write after the file turns read-only.
int Win32Platform::copy_attributes(int dir, const std::string& name, TempFile& temp) {
  HANDLE h = handle_of(temp.handle, false);
  if (h == nullptr) return fail(ERR_INVAL);
  std::wstring host;
  if (entry_path(dir, name, host) != 0) return -1;
  DWORD attributes = GetFileAttributesW(host.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail_last();
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return fail_last();
  sys_error = ERR_NONE;
  return 0;
}

int Win32Platform::place_temp(TempFile& temp, FileId& placed) {
  const std::string name = temp.target;
  HANDLE h = handle_of(temp.handle, false);
  if (h == nullptr) return fail(ERR_INVAL);
  std::wstring from, to;
  BY_HANDLE_FILE_INFORMATION info;
  if (entry_path(temp.dir, temp.name, from) != 0 || entry_path(temp.dir, name, to) != 0 ||
      !GetFileInformationByHandle(h, &info)) {
    if (sys_error == ERR_NONE) fail_last();
    int error = sys_error;
    discard_temp(temp);
    return fail(error);
  }
  if (temp.durable && !FlushFileBuffers(h)) {
    fail_last();
    int error = sys_error;
    discard_temp(temp);
    return fail(error);
  }
  set_delete_on_close(h, false);
  // Data that the system could not store shows at the latest when the file is closed.
  int closed = close(temp.handle);
  temp.handle = -1;
  // A durable name is on the disk when the move returns.
  DWORD how =
      (temp.replaces ? MOVEFILE_REPLACE_EXISTING : 0) | (temp.durable ? MOVEFILE_WRITE_THROUGH : 0);
  if (closed != 0 || !MoveFileExW(from.c_str(), to.c_str(), how)) {
    if (closed == 0) {
      int error = map_error(GetLastError());
      fail(temp.replaces && replace_busy(to) ? ERR_BUSY : error);
    }
    int error = sys_error;
    discard_temp(temp);
    return fail(error);
  }
  set_unfinished_temp(L"");
  placed = id_of(info);
  temp = TempFile();
  sys_error = ERR_NONE;
  return 0;
}

void Win32Platform::discard_temp(TempFile& temp) {
  // Closed before the deletion by name, because the file was opened without sharing for deletion.
  // Often the close itself removes it, and then DeleteFileW finds nothing, which does not matter.
  if (temp.handle >= 0) close(temp.handle);
  std::wstring path;
  if (!temp.name.empty() && entry_path(temp.dir, temp.name, path) == 0) DeleteFileW(path.c_str());
  set_unfinished_temp(L"");
  // Emptied, so that discarding it again touches no file. sys_error may have changed on the way.
  temp = TempFile();
}

// Every copy goes through the program's own buffer here.
long Win32Platform::read(int handle, char* buffer, std::size_t size) {
  HANDLE h = handle_of(handle, false);
  if (h == nullptr) return fail(ERR_INVAL);
  DWORD n = 0;
  DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(h, buffer, ask, &n, nullptr)) {
    // The writer of a pipe has gone: the end of its data.
    if (GetLastError() != ERROR_BROKEN_PIPE) return fail_last();
    n = 0;
  }
  sys_error = ERR_NONE;
  return static_cast<long>(n);
}

long Win32Platform::write(int handle, const char* data, std::size_t size) {
  HANDLE h = handle_of(handle, false);
  if (h == nullptr) return fail(ERR_INVAL);
  std::size_t done = 0;
  while (done < size) {
    std::size_t left = size - done;
    DWORD ask = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(h, data + done, ask, &n, nullptr)) {
      int code = map_error(GetLastError());
      if (done == 0 && code != ERR_NOSPC) return fail(code);
      sys_error = code;
      return static_cast<long>(done);
    }
    if (n == 0) {
      sys_error = ERR_NOSPC;
      return static_cast<long>(done);
    }
    done += n;
  }
  sys_error = ERR_NONE;
  return static_cast<long>(done);
}

int Win32Platform::close(int handle) {
  HANDLE h = handle_of(handle, false);
  // The standard handles are never closed here, and a directory's number is refused because
  // handle_of is asked for a file.
  if (h == nullptr || handle < 3) return fail(ERR_INVAL);
  // The slot is released before the system closes the handle, so the number is gone even when the
  // close reports an error.
  slots_[static_cast<std::size_t>(handle - 3)].handle = INVALID_HANDLE_VALUE;
  free_slots_.push_back(handle);
  if (!CloseHandle(h)) return fail_last();
  sys_error = ERR_NONE;
  return 0;
}

namespace {

std::int64_t ticks_of(FILETIME t) {
  return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

// The version of the file open as `h`: its identity and size, and its last-write and change
// times in the system's 100-nanosecond ticks.
int version_of(HANDLE h, FileVersion& version) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(h, &info) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    return fail_last();
  }
  version.id = id_of(info);
  version.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  version.write_time = ticks_of(info.ftLastWriteTime);
  version.change_time = basic.ChangeTime.QuadPart;
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace

int Win32Platform::open_file_version(int handle, FileVersion& version) {
  HANDLE h = handle_of(handle, false);
  if (h == nullptr) return fail(ERR_INVAL);
  return version_of(h, version);
}

int Win32Platform::file_version(int dir, const std::string& name, FileVersion& version) {
  std::wstring host;
  if (entry_path(dir, name, host) != 0) return -1;
  // As opening it for reading reaches it.
  HANDLE h = CreateFileW(host.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail_last();
  int result = version_of(h, version);
  int reason = sys_error;
  CloseHandle(h);
  sys_error = reason;
  return result;
}

// Copies the time of last writing only; the null arguments leave creation and access times alone.
// A later write to `to` would change the stamp again, so this comes after the last one.
int Win32Platform::copy_stamp(int from, int to) {
  HANDLE a = handle_of(from, false), b = handle_of(to, false);
  if (a == nullptr || b == nullptr) return fail(ERR_INVAL);
  FILETIME written;
  if (!GetFileTime(a, nullptr, nullptr, &written)) return fail_last();
  if (!SetFileTime(b, nullptr, nullptr, &written)) return fail_last();
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace win32
