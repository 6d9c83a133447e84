// The command interpreter: COMSPEC (cmd), run as `interpreter /c "line"` through
// CreateProcessW, with cmd's quoting for inserted texts.
#include <cstring>

#include "platform/win32/host.h"

namespace win32 {

std::string Win32Platform::command_path(int dir, const std::string& name,
                                        const std::string& dos_path) {
  // cmd's programs understand the DOS path the walk shows.
  return dir != BY_PATH ? dos_path : name;
}

namespace {

// Appends `text` in double quotes as the C runtime reads an argument: backslashes stand
// for themselves except before a quote, where they are doubled.
void append_quoted_part(std::string& out, const std::string& text) {
  out += '"';
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
    } else {
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, '\\');
  out += '"';
}

}  // namespace

std::string Win32Platform::quote_argument(const std::string& text) {
  bool safe = !text.empty();
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr("_./-+,:@=", c) != nullptr;
    if (!plain || c == '\0') safe = false;
  }
  // ':' and '\' are ordinary in cmd's words; a drive path stays as it is.
  if (safe) return text;
  // In double quotes cmd takes & | < > ^ ( ) and blanks as text. It still expands
  // %NAME%: each '%' is followed by %cd:~,% (no character of the variable CD), so that
  // no name between two of them is ever read. A quote is given outside them, as \^"
  // (a quote for the program, none for cmd). The program's C runtime joins the quoted
  // pieces into one argument.
  std::string quoted;
  std::string part;
  for (char c : text) {
    if (c == '"') {
      append_quoted_part(quoted, part);
      part.clear();
      quoted += "\\^\"";
    } else if (c == '%') {
      part += "%%cd:~,%";
    } else {
      part += c;
    }
  }
  append_quoted_part(quoted, part);
  return quoted;
}

int Win32Platform::run_command(const std::string& line, int& status) {
  std::wstring shell;
  DWORD n = GetEnvironmentVariableW(L"COMSPEC", nullptr, 0);
  if (n > 1) {
    shell.assign(n, L'\0');
    n = GetEnvironmentVariableW(L"COMSPEC", shell.data(), n);
    shell.resize(n);
  }
  if (shell.empty()) shell = L"cmd.exe";
  // The line in quotes of its own: cmd takes away the first and the last quote of what
  // follows /c and runs the rest as typed.
  std::wstring command = L"\"" + shell + L"\" /c \"" + widen(line) + L"\"";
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
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  status = static_cast<int>(code);
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace win32
