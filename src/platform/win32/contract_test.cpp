// The Windows host held to the platform's contract, over a real temporary folder (under
// Wine when cross-built): the folder is below the system's temporary folder, on its
// drive; the other drive is a folder in \tmp of another fixed drive that has one (Wine's
// Z:), or none. New files read as archive, as the system sets it; commands run through
// cmd, and see DOS paths. Wine reads archive for every file and keeps neither archive nor
// read-only on a directory.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform_contract.h"
#include "platform/win32/host.h"
#include "platform/win32/test_folders.h"

namespace {

using win32::narrow;
using win32::widen;

// The text of a host file.
std::string host_text(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<none>";
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(h);
  return text;
}

struct Win32Host {
  std::wstring folder;        // the test's folder, a host path
  std::wstring other_folder;  // its fellow on another drive, or empty
  std::string root;
  std::string other_drive;
  char missing_drive = 0;
  std::uint8_t new_file_attr = ATTR_ARCHIVE;
  bool under_wine = false;

  std::uint8_t kept(bool directory, std::uint8_t attr) const {
    if (!under_wine) return attr;
    return directory ? attr & (ATTR_HIDDEN | ATTR_SYSTEM) : attr | ATTR_ARCHIVE;
  }

  void set_up() {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // A name of its own, also beside what a run that was cut short left behind.
    static int counter = 0;
    std::wstring name;
    do {
      name = L"pw-contract-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++counter);
      folder = std::wstring(temp) + name;
    } while (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    root = narrow(folder) + "\\";
    DWORD drives = GetLogicalDrives();
    for (int d = 0; d < 26; ++d) {
      wchar_t letter = static_cast<wchar_t>(L'A' + d);
      if ((drives & (1u << d)) == 0) {
        if (missing_drive == 0 && d >= 16) missing_drive = static_cast<char>('A' + d);
        continue;
      }
      if ((letter | 0x20) == (folder[0] | 0x20) || !other_folder.empty()) continue;
      std::wstring drive_root = std::wstring(1, letter) + L":\\";
      std::wstring tmp = drive_root + L"tmp";
      DWORD kind = GetFileAttributesW(tmp.c_str());
      if (GetDriveTypeW(drive_root.c_str()) != DRIVE_FIXED || kind == INVALID_FILE_ATTRIBUTES ||
          (kind & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        continue;
      }
      if (CreateDirectoryW((tmp + L"\\" + name).c_str(), nullptr)) {
        other_folder = tmp + L"\\" + name;
        other_drive = narrow(other_folder) + "\\";
      }
    }
    ASSERT_NE(missing_drive, 0);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    under_wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    SetEnvironmentVariableW(L"COMSPEC", nullptr);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    std::string problem;
    sys_use(host_platform(problem));
    ASSERT_EQ(problem, "");
  }
  void tear_down() {
    remove_folders();
    SetEnvironmentVariableW(L"COMSPEC", nullptr);
  }
  void remove_folders() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    SetCurrentDirectoryW(temp);
    remove_tree(folder);
    if (!other_folder.empty()) remove_tree(other_folder);
  }
  std::string command_path_of(const std::string& rel) const { return fold_text(root + rel); }
  std::string command_ending_with(int status) { return "exit " + std::to_string(status); }
  void remove_interpreter() {
    SetEnvironmentVariableW(L"COMSPEC", (folder + L"\\no-such-interpreter.exe").c_str());
  }
  // Standard input from a pipe that holds `input`, read by a platform that has read
  // nothing yet; standard output and error into files.
  void with_console(const std::string& input, const std::function<void()>& body, std::string& out,
                    std::string& err) {
    HANDLE read_end, write_end;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 65536));
    DWORD n;
    ASSERT_TRUE(WriteFile(write_end, input.data(), static_cast<DWORD>(input.size()), &n, nullptr));
    CloseHandle(write_end);
    std::wstring out_path = folder + L"\\stdout", err_path = folder + L"\\stderr";
    HANDLE files[2];
    for (int k = 0; k < 2; ++k) {
      files[k] = CreateFileW((k == 0 ? out_path : err_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(files[k], INVALID_HANDLE_VALUE);
    }
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE saved[3];
    for (int k = 0; k < 3; ++k) saved[k] = GetStdHandle(which[k]);
    SetStdHandle(STD_INPUT_HANDLE, read_end);
    SetStdHandle(STD_OUTPUT_HANDLE, files[0]);
    SetStdHandle(STD_ERROR_HANDLE, files[1]);
    win32::Win32Platform fresh;
    Platform* before = sys_platform();
    sys_use(&fresh);
    body();
    sys_use(before);
    for (int k = 0; k < 3; ++k) SetStdHandle(which[k], saved[k]);
    CloseHandle(read_end);
    CloseHandle(files[0]);
    CloseHandle(files[1]);
    out = host_text(out_path);
    err = host_text(err_path);
    DeleteFileW(out_path.c_str());
    DeleteFileW(err_path.c_str());
  }
  void expect_exit(int status, const std::string& err) {
    // The child that the death test starts runs the test from its start, so it has
    // folders of its own, which it removes before it ends.
    EXPECT_EXIT(
        {
          remove_folders();
          sys_exit(status);
        },
        ::testing::ExitedWithCode(status), err);
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32Host, PlatformContract, Win32Host);

}  // namespace
