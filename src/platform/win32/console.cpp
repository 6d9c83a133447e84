// Keys, the standard streams, lines of standard input, devices, free memory and the
// console's interruptions.
#include <cstdlib>
#include <cstring>

#include "dos/input_lines.h"
#include "platform/win32/host.h"

namespace win32 {

namespace {

// The host path of the temporary file that an interruption removes; empty for none. The
// console's handler runs on a thread of its own, hence the lock.
CRITICAL_SECTION temp_lock;
std::wstring* unfinished_temp = nullptr;

void remove_unfinished_temp() {
  EnterCriticalSection(&temp_lock);
  if (unfinished_temp != nullptr && !unfinished_temp->empty()) {
    DeleteFileW(unfinished_temp->c_str());
  }
  LeaveCriticalSection(&temp_lock);
}

// An interruption that came and is not taken yet; the walking thread; whether it waits
// for a command, which gets the console's interruption too.
volatile LONG interrupted_flag = 0;
volatile LONG in_command = 0;

BOOL WINAPI on_interrupt(DWORD) {
  // The walk ends the run at its next step, with what it did written out; when it does
  // not come to one soon, the run ends here.
  InterlockedExchange(&interrupted_flag, 1);
  for (int waited = 0; waited < 40 || InterlockedCompareExchange(&in_command, 0, 0) != 0;
       ++waited) {
    Sleep(50);
  }
  remove_unfinished_temp();
  return FALSE;
}

// Keys that only change others: they give no keystroke of their own.
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU: return true;
    default: return false;
  }
}

bool is_console(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// How many bytes of `data` end in complete UTF-8 sequences: an incomplete one at the end
// waits for the rest of it.
std::size_t complete_utf8(const char* data, std::size_t size) {
  std::size_t back = 0;
  while (back < size && back < 4) {
    unsigned char c = static_cast<unsigned char>(data[size - 1 - back]);
    if ((c & 0xC0) != 0x80) {
      std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return length > back + 1 ? size - 1 - back : size;
    }
    ++back;
  }
  return size;
}

}  // namespace

bool interrupted() { return InterlockedCompareExchange(&interrupted_flag, 0, 0) != 0; }

void end_interrupted() {
  remove_unfinished_temp();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void take_interruption() {
  if (interrupted()) end_interrupted();
}

void waiting_for_command(bool waiting) { InterlockedExchange(&in_command, waiting ? 1 : 0); }

void install_interrupt_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InitializeCriticalSection(&temp_lock);
  unfinished_temp = new std::wstring;
  SetConsoleCtrlHandler(on_interrupt, TRUE);
}

void set_unfinished_temp(const std::wstring& path) {
  if (unfinished_temp == nullptr) return;
  EnterCriticalSection(&temp_lock);
  *unfinished_temp = path;
  LeaveCriticalSection(&temp_lock);
}

bool is_unfinished_temp(const std::wstring& path) {
  if (unfinished_temp == nullptr) return false;
  EnterCriticalSection(&temp_lock);
  bool same =
      !unfinished_temp->empty() &&
      CompareStringOrdinal(unfinished_temp->c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
  LeaveCriticalSection(&temp_lock);
  return same;
}

std::uint32_t Win32Platform::free_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys > 0xFFFFFFFFULL ? 0xFFFFFFFFu
                                             : static_cast<std::uint32_t>(status.ullAvailPhys);
}

int Win32Platform::fill_input() {
  if (input_end_) return -1;
  char block[4096];
  DWORD n = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) {
    // No standard input at all: a closed stream.
    input_end_ = true;
    input_error_ = host_error(ERROR_INVALID_HANDLE);
    return -1;
  }
  for (;;) {
    if (ReadFile(in, block, sizeof block, &n, nullptr)) break;
    DWORD code = GetLastError();
    if (code == ERROR_NO_DATA) {
      // A pipe that does not wait (PIPE_NOWAIT) and has nothing yet.
      Sleep(10);
      take_interruption();
      continue;
    }
    // The writer of a pipe has gone: its clean end.
    n = 0;
    if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) input_error_ = map_error(code);
    break;
  }
  if (n == 0) {
    input_end_ = true;
    return -1;
  }
  input_.erase(0, input_pos_);
  input_pos_ = 0;
  input_.append(block, n);
  return 0;
}

int Win32Platform::read_key() {
  take_interruption();
  if (pending_key_ >= 0) {
    int key = pending_key_;
    pending_key_ = -1;
    return key;
  }
  if (input_pos_ < input_.size()) return static_cast<unsigned char>(input_[input_pos_++]);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in)) {
    // Console input records: one key as it is pressed, never echoed, no Enter needed.
    for (;;) {
      INPUT_RECORD record;
      DWORD n = 0;
      if (!ReadConsoleInputW(in, &record, 1, &n)) return fail_last();
      if (n == 0) return fail(ERR_NONE);
      if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      wchar_t c = key.uChar.UnicodeChar;
      if (c != 0) {
        if (c < 0x80) return c;
        // Other characters as the console's code page has them, as DOS gave them.
        char byte[4];
        BOOL lost = FALSE;
        int size = WideCharToMultiByte(GetConsoleCP(), 0, &c, 1, byte, sizeof byte, nullptr, &lost);
        return size == 1 && !lost ? static_cast<unsigned char>(byte[0]) : '?';
      }
      if (is_modifier(key.wVirtualKeyCode)) continue;
      // A function key: 0 (224 for the keys of the enhanced keyboard) and its code.
      pending_key_ = key.wVirtualScanCode & 0xFF;
      return (key.dwControlKeyState & ENHANCED_KEY) != 0 ? 224 : 0;
    }
  }
  if (fill_input() != 0) return fail(input_error_);
  return static_cast<unsigned char>(input_[input_pos_++]);
}

bool Win32Platform::is_device(int handle) {
  HANDLE h = handle_of(handle, false);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

bool Win32Platform::is_terminal(int handle) { return is_console(handle_of(handle, false)); }

int Win32Platform::put_stream(int stream, const char* data, std::size_t size) {
  HANDLE h = handle_of(stream, false);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return ERR_INVAL;
  if (is_console(h)) {
    // The console takes UTF-16, so that every name shows as it is, whatever its code page.
    std::string& pending = partial_[stream];
    pending.append(data, size);
    std::size_t whole = complete_utf8(pending.data(), pending.size());
    std::wstring wide = widen(pending.substr(0, whole));
    pending.erase(0, whole);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD n = 0;
      DWORD ask = static_cast<DWORD>(wide.size() - done > 8192 ? 8192 : wide.size() - done);
      if (!WriteConsoleW(h, wide.data() + done, ask, &n, nullptr) || n == 0) {
        return map_error(GetLastError());
      }
      done += n;
    }
    return 0;
  }
  // Text for a file or a pipe ends its lines with CR LF, as DOS programs' text output did
  // and as cmd's find, type and more expect.
  thread_local std::string text;
  text.clear();
  text.reserve(size + size / 8);
  const char* end = data + size;
  for (const char* at = data; at != end;) {
    const char* line_end = static_cast<const char*>(std::memchr(at, '\n', end - at));
    if (line_end == nullptr) {
      text.append(at, end);
      break;
    }
    text.append(at, line_end);
    text += "\r\n";
    at = line_end + 1;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    std::size_t left = text.size() - done;
    DWORD ask = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    if (!WriteFile(h, text.data() + done, ask, &n, nullptr)) {
      DWORD code = GetLastError();
      // A pipe whose reader has gone; Wine gives ERROR_PIPE_NOT_CONNECTED for it.
      if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) {
        return -1;
      }
      int reason = map_error(code);
      return reason == ERR_NONE ? ERR_IO : reason;
    }
    // A write that takes nothing and gives no reason would never end.
    if (n == 0) return ERR_IO;
    done += n;
  }
  return 0;
}

int Win32Platform::read_line(std::string& line, std::size_t limit) {
  take_interruption();
  int got = take_input_line(input_, input_pos_, line, limit, [this] { return fill_input(); });
  sys_error = got < 0 ? input_error_ : ERR_NONE;
  return got;
}

void Win32Platform::exit(int status) { std::exit(status); }

}  // namespace win32
