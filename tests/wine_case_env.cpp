// Starts a Windows program with the environment an end-to-end case gives it, under Wine,
// whatever the prefix's registry holds (Wine lays its registry's variables, COMSPEC among
// them, over those of the Linux process that starts a program, but a program started by
// another one gets exactly the block it is handed):
//   PATHWREN_CASE_ENV='NAME=VALUE<LF>...' wine wine_case_env.exe PROGRAM [ARGUMENT ...]
// runs PROGRAM with this program's own environment less COMSPEC and PATHWREN_CASE_ENV,
// and with the variables of PATHWREN_CASE_ENV, its arguments exactly as this program got
// them, its standard handles and this program's working directory; it ends with the
// status PROGRAM ends with, or 127 when PROGRAM cannot be started.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

namespace {

// The variable's name in `entry` ("NAME=VALUE"; "=C:=..." names "=C:"), upper-cased.
std::wstring name_of(const std::wstring& entry) {
  std::size_t eq = entry.find(L'=', 1);
  std::wstring name = entry.substr(0, eq);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

std::vector<std::wstring> split_lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(L'\n', from);
    if (end == std::wstring::npos) end = text.size();
    if (end > from) lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// The command line less its first argument (this program), read as the C runtime reads
// the program's name: up to the closing quote, or up to the first blank.
const wchar_t* after_own_name(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int main() {
  std::wstring wanted;
  DWORD n = GetEnvironmentVariableW(L"PATHWREN_CASE_ENV", nullptr, 0);
  if (n > 0) {
    wanted.assign(n, L'\0');
    n = GetEnvironmentVariableW(L"PATHWREN_CASE_ENV", wanted.data(), n);
    wanted.resize(n);
  }
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* at = block; *at != L'\0'; at += wcslen(at) + 1) {
    std::wstring entry(at);
    std::wstring name = name_of(entry);
    if (name != L"COMSPEC" && name != L"PATHWREN_CASE_ENV") entries.push_back(entry);
  }
  FreeEnvironmentStringsW(block);
  for (const std::wstring& line : split_lines(wanted)) {
    std::wstring name = name_of(line);
    std::erase_if(entries, [&](const std::wstring& e) { return name_of(e) == name; });
    entries.push_back(line);
  }
  std::wstring environment;
  for (const std::wstring& entry : entries) {
    environment += entry;
    environment += L'\0';
  }
  environment += L'\0';

  std::wstring command = after_own_name(GetCommandLineW());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE handles[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                       GetStdHandle(STD_ERROR_HANDLE)};
  for (HANDLE h : handles) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  startup.hStdInput = handles[0];
  startup.hStdOutput = handles[1];
  startup.hStdError = handles[2];
  // The program starts in this one's working directory, which this one then leaves: the
  // system keeps a process's working directory open, and the program may remove it.
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring work(size, L'\0');
  work.resize(GetCurrentDirectoryW(size, work.data()));
  wchar_t system[MAX_PATH];
  if (GetSystemDirectoryW(system, MAX_PATH) > 0) SetCurrentDirectoryW(system);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), work.c_str(), &startup, &process)) {
    return 127;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
