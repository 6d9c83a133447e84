// The command interpreter: COMSPEC (cmd), run as `interpreter /d /v:off /s /c "line"` through
// CreateProcessW. Its programs are given the DOS paths the walk shows, unless a name in
// one would reach a device or another entry.
#include "dos/windows_names.h"
#include "platform/win32/host.h"

namespace win32 {

// The names that reach the walk on Windows are those it can use: the only ones that
// Windows would not make are device names and names ending in a dot or a blank, which a
// path without the `\\?\` prefix reads as the device or as the name without them.
bool Win32Platform::command_name_stands(const std::string& name) {
  return windows_makes_name(name);
}

std::string Win32Platform::command_path(int dir, const std::string& name,
                                        const std::string& dos_path) {
  bool stands = true;
  std::size_t from = dos_path.size() >= 2 && dos_path[1] == ':' ? 2 : 0;
  while (stands && from < dos_path.size()) {
    std::size_t sep = dos_path.find('\\', from);
    if (sep == std::string::npos) sep = dos_path.size();
    if (sep > from) stands = command_name_stands(dos_path.substr(from, sep - from));
    from = sep + 1;
  }
  if (stands) return dos_path;
  // The full path with the prefix, spelled as the system spells it: no component is
  // read as anything but itself.
  std::wstring host;
  if (entry_path(dir, name, host) != 0) return std::string();
  return narrow(host);
}

int Win32Platform::run_command(const std::string& line, int& status) {
  take_interruption();
  std::wstring shell;
  DWORD n = GetEnvironmentVariableW(L"COMSPEC", nullptr, 0);
  if (n > 1) {
    shell.assign(n, L'\0');
    n = GetEnvironmentVariableW(L"COMSPEC", shell.data(), n);
    shell.resize(n);
  }
  if (shell.empty()) shell = L"cmd.exe";
  // The line in quotes of its own: with /s cmd takes away the first and the last quote
  // of what follows /c and runs the rest as typed. /d keeps a user's AutoRun command out,
  // /v:off the delayed expansion that would read !name! in a file name.
  std::wstring command = L"\"" + shell + L"\" /d /v:off /s /c \"" + widen(line) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE std_handles[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)};
  // The command's output goes where the program's goes: the standard handles are handed
  // down, and only they.
  for (HANDLE h : std_handles) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  startup.hStdInput = std_handles[0];
  startup.hStdOutput = std_handles[1];
  startup.hStdError = std_handles[2];
  PROCESS_INFORMATION process{};
  // A search by name (cmd.exe) needs no application name; a path is used as it is.
  const wchar_t* application =
      shell.find_first_of(L"\\/:") != std::wstring::npos ? shell.c_str() : nullptr;
  if (!CreateProcessW(application, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return fail_last();
  }
  CloseHandle(process.hThread);
  // The command gets the console's interruptions too: the run waits for it to end.
  waiting_for_command(true);
  WaitForSingleObject(process.hProcess, INFINITE);
  waiting_for_command(false);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  status = static_cast<int>(code);
  take_interruption();
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace win32
