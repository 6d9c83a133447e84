// Drives, current directories, the program's arguments, handles, and the mapping of DOS
// paths onto host paths.
#include "dos/case_fold.h"
#include "dos/search_pattern.h"
#include "platform/win32/host.h"
// CommandLineToArgvW; shellapi.h needs the windows.h that host.h includes.
#include <shellapi.h>

// The MinGW runtime expands wildcards in the arguments unless told not to: the program
// sees its arguments as they were typed.
extern "C" {
int _dowildcard = 0;
}

namespace win32 {

// Converts UTF-8 to UTF-16 in two calls: the first asks for the length, the second fills a string
// of that size. The size is passed explicitly, so no terminator is counted. Empty text returns
// early because the system call treats a length of zero as an error.
std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

// The reverse of widen, with the same two calls. It takes a pointer and a length, so the text
// needs no terminator.
std::string narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) return std::string();
  int wide = static_cast<int>(size);
  int n = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, wide, out.data(), n, nullptr, nullptr);
  return out;
}

std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

int map_error(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return ERR_NONE;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_MORE_FILES: return ERR_NOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE: return ERR_ACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return ERR_BUSY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ERR_NOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ERR_EXIST;
    case ERROR_DIR_NOT_EMPTY: return ERR_NOTEMPTY;
    case ERROR_DIRECTORY: return ERR_NOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ERR_NOSPC;
    case ERROR_WRITE_PROTECT: return ERR_ROFS;
    case ERROR_NOT_SAME_DEVICE: return ERR_XDEV;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE: return ERR_INVAL;
    case ERROR_INVALID_DRIVE: return ERR_NODRIVE;
    case ERROR_TOO_MANY_OPEN_FILES: return ERR_MFILE;
    case ERROR_FILE_TOO_LARGE: return ERR_FBIG;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return ERR_IO;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ERR_NOTSUP;
    case ERROR_FILENAME_EXCED_RANGE: return ERR_NAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME: return ERR_LOOP;
    default: return host_error(code);
  }
}

std::string Win32Platform::host_error_text(int host_code) {
  wchar_t* text = nullptr;
  DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(host_code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (size == 0 || text == nullptr) return {};
  std::string out = narrow(text, size);
  LocalFree(text);
  // The system's texts are sentences on a line of their own: the line end and the full
  // stop go, as the program's own texts have neither.
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

// Call it straight after the failed system call, since another call in between may overwrite the
// last error. Code that must close a handle first keeps the code in a variable and uses
// fail(map_error(code)).
int fail_last() {
  sys_error = map_error(GetLastError());
  return -1;
}

int fail(int code) {
  sys_error = code;
  return -1;
}

std::uint8_t dos_attributes(DWORD attributes) {
  // The DOS bits have the same values in the system's attribute word, so masking is enough: 0x2021
  // (not indexed, archive, read-only) becomes 0x21.
  DWORD bits =
      attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
  // Links are entries of their own, never directories that a walk enters.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) bits &= ~DWORD{FILE_ATTRIBUTE_DIRECTORY};
  return static_cast<std::uint8_t>(bits);
}

namespace {

// With this prefix a path may be longer than MAX_PATH, but the system no longer tidies it: it must
// be absolute, with backslashes and no "." or ".." components.
constexpr wchar_t kLongPrefix[] = L"\\\\?\\";

// "C:\dir" for "\\?\C:\dir"; other paths as they are.
std::wstring without_prefix(const std::wstring& path) {
  // After the four characters of the prefix, index 4 is the drive letter and index 5 the colon. A
  // prefixed network path has another character there and stays whole.
  if (path.compare(0, 4, kLongPrefix) == 0 && path.size() >= 6 && path[5] == L':') {
    return path.substr(4);
  }
  return path;
}

// The path with every component spelled as the file system spells it.
std::wstring real_spelling(const std::wstring& path) {
  // The size that the first call returns includes the terminator, the length from the second does
  // not. A second result that does not fit means the path changed in between; then, as on any
  // failure, the path comes back as given.
  DWORD n = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  n = GetLongPathNameW(path.c_str(), out.data(), n);
  if (n == 0 || n >= out.size()) return path;
  out.resize(n);
  return out;
}

bool drive_exists(int d) { return (GetLogicalDrives() & (1u << d)) != 0; }

}  // namespace

// host_platform runs this again on the same object at each call, so what an earlier run noted is
// dropped first. An empty current directory means the root of the drive.
std::string Win32Platform::setup(std::string& problem) {
  for (int d = 0; d < 26; ++d) {
    cwds_[d].clear();
    cwd_known_[d] = false;
  }
  // The per-drive current directories that cmd keeps in the variables "=C:" to "=Z:".
  for (int d = 0; d < 26; ++d) {
    wchar_t name[4] = {L'=', static_cast<wchar_t>(L'A' + d), L':', L'\0'};
    wchar_t value[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    // An unset variable gives 0 and one too long gives at least MAX_PATH, so both are passed over.
    // A bare root such as "C:\" has length 3 and needs no note, and a value that names another
    // drive is ignored.
    if (n > 3 && n < MAX_PATH && (value[0] | 0x20) == L'a' + d && value[1] == L':') {
      note_cwd(d, real_spelling(value));
    }
  }
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring work(n, L'\0');
  n = n == 0 ? 0 : GetCurrentDirectoryW(n, work.data());
  if (n == 0) {
    fail_last();
    problem = "The working directory cannot be read";
    return problem;
  }
  work.resize(n);
  work = without_prefix(work);
  // Setting bit 0x20 turns an ASCII capital into its small letter. A path without a colon in
  // second place, such as a network share, gives 0 and fails the range check below.
  wchar_t letter = static_cast<wchar_t>(work.size() >= 2 && work[1] == L':' ? work[0] | 0x20 : 0);
  if (letter < L'a' || letter > L'z') {
    sys_error = ERR_NONE;
    problem = "The working directory " + narrow(work) + " is on no drive";
    return problem;
  }
  current_drive_ = letter - L'a';
  // Comes after the loop over the variables, so that the real working directory wins over what
  // "=C:" and its like say about this drive.
  note_cwd(current_drive_, real_spelling(work));
  install_interrupt_handler();
  return problem;
}

// `full` must start with the drive, colon and backslash and carry no prefix, since exactly three
// characters are cut: "C:\Work\Src" is kept as "Work\Src".
void Win32Platform::note_cwd(int d, const std::wstring& full) {
  std::wstring below = full.size() > 3 ? full.substr(3) : std::wstring();
  while (!below.empty() && below.back() == L'\\') below.pop_back();
  cwds_[d] = narrow(below);
  cwd_known_[d] = false;
  // A root gets no identity, so is_current_dir does not match it.
  if (below.empty()) return;
  std::wstring host = kLongPrefix + without_prefix(full);
  // Backup semantics are what let CreateFileW open a directory. If that fails, the path is still
  // noted and only the identity stays unknown.
  HANDLE h = CreateFileW(host.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info)) {
    cwd_ids_[d] = {info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    cwd_known_[d] = true;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// Compares identities and not names, so a current directory is recognised under another spelling
// too. The current directories of all 26 drives count, not just that of the current drive.
bool Win32Platform::is_current_dir(const FileId& id) const {
  for (int d = 0; d < 26; ++d) {
    if (cwd_known_[d] && cwd_ids_[d] == id) return true;
  }
  return false;
}

// Turns a DOS path, relative or not, into a prefixed host path: drive 2 with the parts DIR and
// A.TXT gives "\\?\C:\DIR\A.TXT". Only the drive is checked for existence. Callers that must know
// about a root or wildcards pass `parsed`.
int Win32Platform::resolve(const std::string& path, std::wstring& host, DosPath* parsed) {
  DosPath local;
  DosPath& dp = parsed != nullptr ? *parsed : local;
  if (dos_path_parse(path, current_drive_, cwds_, dp) != 0) return -1;
  if (!drive_exists(dp.drive)) return fail(ERR_NODRIVE);
  std::string text(1, static_cast<char>('A' + dp.drive));
  text += ":\\";
  for (std::size_t i = 0; i < dp.parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += dp.parts[i];
  }
  host = kLongPrefix + widen(text);
  return 0;
}

int Win32Platform::final_path(HANDLE handle, std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD n = GetFinalPathNameByHandleW(handle, buffer, MAX_PATH, flags);
  if (n == 0) return fail_last();
  // When the buffer is too small, the result is the size needed with the terminator, so the second
  // call gets a string of that size and is then cut to the real length.
  if (n < MAX_PATH) {
    path.assign(buffer, n);
  } else {
    path.assign(n, L'\0');
    n = GetFinalPathNameByHandleW(handle, path.data(), n, flags);
    if (n == 0 || n >= path.size()) return fail_last();
    path.resize(n);
  }
  if (path.compare(0, 4, kLongPrefix) != 0) path = kLongPrefix + path;
  return 0;
}

namespace {

// True when `path` (ending in '\\') reaches the directory `id`.
bool reaches(const std::wstring& path, const FileId& id) {
  HANDLE there = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  bool same = there != INVALID_HANDLE_VALUE && GetFileInformationByHandle(there, &info) &&
              FileId{info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow} == id;
  if (there != INVALID_HANDLE_VALUE) CloseHandle(there);
  return same;
}

std::wstring as_folder(std::wstring path) {
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path;
}

}  // namespace

int Win32Platform::dir_path(int dir, std::wstring& path) {
  HANDLE h = handle_of(dir, true);
  if (h == nullptr) return fail(ERR_INVAL);
  const Slot& slot = slots_[static_cast<std::size_t>(dir - 3)];
  if (final_path(h, path) == 0) {
    path = as_folder(path);
    if (reaches(path, slot.id)) return 0;
  }
  // Wine gives the path of a folder whose name ends in a dot or a blank without them,
  // which reaches another folder or none: the path it was opened by still reaches it.
  path = as_folder(slot.path);
  if (!reaches(path, slot.id)) return fail(ERR_NOENT);
  return 0;
}

// With a directory handle the name is appended as it stands; with BY_PATH it is parsed as a DOS
// path. A root has no entry of its own and a pattern names none, so both give ERR_NOENT.
int Win32Platform::entry_path(int dir, const std::string& name, std::wstring& host) {
  if (dir != BY_PATH) {
    if (dir_path(dir, host) != 0) return -1;
    host += widen(name);
    return 0;
  }
  DosPath dp;
  if (resolve(name, host, &dp) != 0) return -1;
  if (dp.parts.empty() || has_wildcards(dp.parts.back())) return fail(ERR_NOENT);
  return 0;
}

// Numbers 0 to 2 belong to the standard handles, so slot i has number i + 3. The number freed last
// is used first. On failure the handle is still the caller's to close.
int Win32Platform::take_slot(HANDLE handle, bool directory, const std::wstring& path, FileId id,
                             int drive) {
  int number;
  if (!free_slots_.empty()) {
    number = free_slots_.back();
    free_slots_.pop_back();
  } else {
    if (slots_.size() >= (1u << 20)) return fail(ERR_MFILE);
    number = static_cast<int>(slots_.size()) + 3;
    slots_.emplace_back();
  }
  slots_[static_cast<std::size_t>(number - 3)] = {handle, directory, path, id, drive};
  return number;
}

HANDLE Win32Platform::handle_of(int number, bool directory) const {
  if (number >= 0 && number <= 2) {
    if (directory) return nullptr;
    static const DWORD kStd[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return GetStdHandle(kStd[number]);
  }
  std::size_t i = static_cast<std::size_t>(number) - 3;
  // The test for numbers below 3 comes before slots_ is indexed, because the subtraction above
  // wraps round for them. A slot of the other kind counts as not open, so a directory number
  // cannot be read as a file.
  if (number < 3 || i >= slots_.size() || slots_[i].handle == INVALID_HANDLE_VALUE ||
      slots_[i].directory != directory) {
    return nullptr;
  }
  return slots_[i].handle;
}

// Drive 0 is the current one and 1 is A:, so 3 gives index 2, C:. The result has neither drive nor
// leading backslash, and is empty at the root.
int Win32Platform::get_cwd(int drive, std::string& out) {
  int d = drive == 0 ? current_drive_ : drive - 1;
  if (d < 0 || d >= 26 || !drive_exists(d)) return fail(ERR_NODRIVE);
  out = cwds_[d];
  sys_error = ERR_NONE;
  return 0;
}

void Win32Platform::get_date(int& year, int& month, int& day) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  year = now.wYear;
  month = now.wMonth;
  day = now.wDay;
}

int Win32Platform::chdir(const std::string& path) {
  std::wstring host;
  DosPath dp;
  if (resolve(path, host, &dp) != 0) return -1;
  if (!dp.parts.empty() && has_wildcards(dp.parts.back())) return fail(ERR_NOENT);
  if (dp.parts.empty()) host += L'\\';
  DWORD attributes = GetFileAttributesW(host.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail_last();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(ERR_NOTDIR);
  std::wstring full = without_prefix(real_spelling(host));
  // Only a change on the current drive moves the process; for another drive the records alone
  // change. It comes before the records are written, so a refusal leaves them as they were.
  if (dp.drive == current_drive_ && !SetCurrentDirectoryW(full.c_str())) return fail_last();
  // cmd's record of the drive's current directory, which the commands run inherit.
  wchar_t name[4] = {L'=', static_cast<wchar_t>(L'A' + dp.drive), L':', L'\0'};
  SetEnvironmentVariableW(name, full.c_str());
  note_cwd(dp.drive, full);
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace win32

// There is one platform for the whole process. The pointer is returned even when setup failed, so
// the caller has to look at `problem`.
Platform* host_platform(std::string& problem) {
  static win32::Win32Platform platform;
  problem.clear();
  platform.setup(problem);
  return &platform;
}

// Takes the arguments from the wide command line, so that names outside the process's code page
// survive, and gives them as UTF-8. The static vectors own the texts: the pointers hold until the
// next call. If the split fails, argc and argv stay as they came.
char** host_arguments(int& argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return argv;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(win32::narrow(std::wstring(wide[i])));
  LocalFree(wide);
  pointers.clear();
  // Pointers are taken only once all texts are in place, because a growing vector moves its
  // strings and would leave earlier pointers dangling.
  for (std::string& text : texts) pointers.push_back(text.data());
  // The closing null that C promises after the last argument; argc does not count it.
  pointers.push_back(nullptr);
  argc = count;
  return pointers.data();
}
