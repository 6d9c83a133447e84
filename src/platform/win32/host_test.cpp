// The Windows platform on real temporary folders (run under Wine when cross-built).
#include "platform/win32/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/case_fold.h"
#include "dos/dos_stamp.h"
#include "platform/host_time.h"
#include "platform/platform.h"
#include "platform/win32/test_folders.h"

namespace {

using win32::narrow;
using win32::widen;

class Win32PlatformTest : public ::testing::Test {
 protected:
  std::wstring host_root;  // \\?\C:\...\pw-N
  std::string root;        // C:\...\pw-N, the DOS path of the same folder

  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    static int counter = 0;
    std::wstring dir = std::wstring(temp) + L"pw-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(++counter);
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    root = narrow(dir);
    host_root = L"\\\\?\\" + dir;
    ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
    std::string problem;
    sys_use(host_platform(problem));
    ASSERT_EQ(problem, "");
  }
  void TearDown() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    SetCurrentDirectoryW(temp);
    remove_tree(host_root);
    SetEnvironmentVariableW(L"COMSPEC", nullptr);
  }
  std::wstring host(const std::string& rel) const { return host_root + L"\\" + widen(rel); }
  std::string dos(const std::string& rel) const { return root + "\\" + rel; }
  void make_file(const std::string& rel, const std::string& data = "") {
    HANDLE h = CreateFileW(host(rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << rel;
    DWORD n;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    CloseHandle(h);
  }
  void make_dir(const std::string& rel) {
    ASSERT_TRUE(CreateDirectoryW(host(rel).c_str(), nullptr));
  }
  std::string read_file(const std::string& rel) {
    HANDLE h = CreateFileW(host(rel).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(missing)";
    char buffer[4096];
    DWORD n = 0;
    ReadFile(h, buffer, sizeof buffer, &n, nullptr);
    CloseHandle(h);
    return std::string(buffer, n);
  }
  bool host_exists(const std::string& rel) {
    return GetFileAttributesW(host(rel).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  FindRecord find(const std::string& path) {
    FindRecord rec;
    EXPECT_EQ(sys_find_first(path, FIND_ALL, rec), 0) << path;
    return rec;
  }
  // A new file in the directory `dir` (a DOS path) written with `data` and placed as
  // `name`, taking the place of what is there; -1 with the reason of the step that failed.
  static int place(const std::string& dir, const std::string& name, const std::string& data) {
    int d = sys_open_dir(BY_PATH, dir);
    if (d < 0) return -1;
    TempFile temp;
    FileId placed;
    int result = sys_create_temp(d, name, -1, temp) < 0 ? -1 : 0;
    if (result == 0 &&
        (sys_write(temp.handle, data.data(), data.size()) != static_cast<long>(data.size()) ||
         sys_take_place_of(temp) != 0)) {
      result = -1;
      sys_discard_temp(temp);
    }
    if (result == 0) result = sys_place_temp(temp, placed);
    int saved = sys_error;
    sys_close_dir(d);
    sys_error = saved;
    return result;
  }
  std::vector<std::string> names(int dir, std::uint8_t mask) {
    std::vector<std::string> out;
    FindRecord rec;
    for (int r = sys_find_first(dir, "*.*", mask, rec); r == 0; r = sys_find_next(rec)) {
      out.push_back(rec.name);
    }
    return out;
  }
};

TEST_F(Win32PlatformTest, ResolvesPathsWithoutRegardToCaseAndGivesTheSystemsSpelling) {
  make_dir("Src");
  make_file("Src\\Main.C", "int x;");
  int h = sys_open(dos("SRC\\MAIN.C"));
  ASSERT_GE(h, 0);
  char buffer[16];
  EXPECT_EQ(sys_read(h, buffer, sizeof buffer), 6);
  EXPECT_EQ(sys_close(h), 0);
  EXPECT_TRUE(sys_exists(dos("src\\main.c")));
  EXPECT_FALSE(sys_exists(dos("src\\other.c")));
  EXPECT_EQ(find(dos("src\\main.c")).name, "Main.C");
  // A wildcard never names an entry to act on.
  EXPECT_EQ(sys_delete(dos("src\\*.c")), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  EXPECT_EQ(read_file("Src\\Main.C"), "int x;");
}

TEST_F(Win32PlatformTest, TheSearchGivesDotsFirstAndHonoursTheMask) {
  make_dir("d");
  make_file("d\\plain");
  make_file("d\\hidden");
  SetFileAttributesW(host("d\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  make_file("d\\system");
  SetFileAttributesW(host("d\\system").c_str(), FILE_ATTRIBUTE_SYSTEM);
  make_dir("d\\sub");
  int dir = sys_open_dir(BY_PATH, dos("D"));
  ASSERT_GE(dir, 0);
  std::vector<std::string> all = names(dir, FIND_ALL);
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], ".");
  EXPECT_EQ(all[1], "..");
  std::sort(all.begin() + 2, all.end());
  EXPECT_EQ(all, (std::vector<std::string>{".", "..", "hidden", "plain", "sub", "system"}));
  EXPECT_EQ(names(dir, 0), (std::vector<std::string>{"plain"}));
  FindRecord rec;
  EXPECT_EQ(sys_find_first(dir, "*.q", FIND_ALL, rec), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  EXPECT_EQ(sys_close_dir(dir), 0);
  // A directory handle is no file handle, and a file no directory.
  EXPECT_EQ(sys_open_dir(BY_PATH, dos("d\\plain")), -1);
  EXPECT_EQ(sys_error, ERR_NOTDIR);
  EXPECT_EQ(sys_open_dir(BY_PATH, dos("missing")), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
}

TEST_F(Win32PlatformTest, EntriesFoundInADirectoryHandleAreActedOnThere) {
  make_dir("a");
  make_file("a\\one", "1");
  make_file("a\\two", "2");
  int dir = sys_open_dir(BY_PATH, dos("a"));
  ASSERT_GE(dir, 0);
  EXPECT_EQ(sys_delete(dir, "one"), 0);
  EXPECT_FALSE(host_exists("a\\one"));
  // Renamed while its handle is open: the handle still reaches it.
  ASSERT_TRUE(MoveFileW(host("a").c_str(), host("moved").c_str()));
  make_dir("a");
  make_file("a\\two", "decoy");
  sys_set_attr(dir, "two", ATTR_HIDDEN);
  // Where the system can tell a handle's directory as it is now (Windows), the entry is
  // changed there; where it cannot (Wine gives the path of the time it was opened), the
  // operation fails. The directory now in the old place is never touched.
  if (GetFileAttributesW(host("moved\\two").c_str()) & FILE_ATTRIBUTE_HIDDEN) {
    EXPECT_EQ(sys_delete(dir, "two"), 0);
    EXPECT_FALSE(host_exists("moved\\two"));
  } else {
    EXPECT_EQ(sys_delete(dir, "two"), -1);
    EXPECT_EQ(sys_error, ERR_NOENT);
  }
  EXPECT_EQ(read_file("a\\two"), "decoy");
  EXPECT_EQ(GetFileAttributesW(host("a\\two").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(sys_close_dir(dir), 0);
}

TEST_F(Win32PlatformTest, AttributesAreTheSystemsOwn) {
  make_file("f");
  make_dir("dir");
  ASSERT_EQ(sys_set_attr(BY_PATH, dos("f"), ATTR_HIDDEN | ATTR_SYSTEM | ATTR_READONLY), 0);
  // The system's archive bit stays as it keeps it (Wine shows it on every file).
  EXPECT_EQ(GetFileAttributesW(host("f").c_str()) & 0x1F,
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(find(dos("f")).attr & 0x1F, ATTR_HIDDEN | ATTR_SYSTEM | ATTR_READONLY);
  // Read-only files are kept until they are made writable; the other bits stay.
  EXPECT_EQ(sys_delete(dos("f")), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  EXPECT_EQ(place(root, "f", "new"), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  ASSERT_EQ(sys_make_writable(BY_PATH, dos("f")), 0);
  EXPECT_EQ(find(dos("f")).attr & 0x1F, ATTR_HIDDEN | ATTR_SYSTEM);
  EXPECT_EQ(sys_delete(dos("F")), 0);
  EXPECT_FALSE(host_exists("f"));
  EXPECT_EQ(find(dos("dir")).attr & ATTR_DIRECTORY, ATTR_DIRECTORY);
  EXPECT_EQ(sys_set_attr(BY_PATH, dos("dir"), ATTR_HIDDEN), 0);
  EXPECT_EQ(find(dos("dir")).attr, ATTR_DIRECTORY | ATTR_HIDDEN);
  EXPECT_EQ(sys_delete(dos("dir")), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  // A bit the file system does not keep (Wine keeps no read-only for a folder) is a
  // failure of its own: an attribute change succeeds exactly when its bits stay.
  int set = sys_set_attr(BY_PATH, dos("dir"), ATTR_READONLY | ATTR_HIDDEN);
  int error = sys_error;
  bool kept = (find(dos("dir")).attr & ATTR_READONLY) != 0;
  EXPECT_EQ(set == 0, kept);
  EXPECT_EQ(error, kept ? ERR_NONE : ERR_NOTSUP);
  EXPECT_EQ(find(dos("dir")).attr & ATTR_HIDDEN, ATTR_HIDDEN);
}

// A destination that another program holds open without letting it be replaced is
// busy, as a source held so is: said before anything is written, and it keeps its data.
TEST_F(Win32PlatformTest, ADestinationHeldOpenElsewhereIsBusy) {
  make_file("held", "old");
  HANDLE h = CreateFileW(host("held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(place(root, "held", "new"), -1);
  EXPECT_EQ(sys_error, ERR_BUSY);
  CloseHandle(h);
  EXPECT_EQ(read_file("held"), "old");
  EXPECT_EQ(place(root, "held", "new"), 0);
  EXPECT_EQ(read_file("held"), "new");
}

// A copied stamp is the system's own time, to its tick, in years that the DOS stamp
// cannot hold as well.
TEST_F(Win32PlatformTest, ACopiedStampIsExactInAnyYear) {
  const ULONGLONG stamps[] = {
      116444736000000000ULL - 1500000000000000ULL + 1234567,  // 1965
      125000000000000009ULL,                                  // 1997
      162000000000000001ULL,                                  // 2114
  };
  int dir = sys_open_dir(BY_PATH, root);
  ASSERT_GE(dir, 0);
  for (ULONGLONG stamp : stamps) {
    SCOPED_TRACE(stamp);
    make_file("from", "data");
    HANDLE h = CreateFileW(host("from").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME when{static_cast<DWORD>(stamp), static_cast<DWORD>(stamp >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
    CloseHandle(h);
    int from = sys_open(dos("from"));
    ASSERT_GE(from, 0);
    TempFile temp;
    ASSERT_GE(sys_create_temp(dir, "copy", from, temp), 0);
    EXPECT_EQ(sys_copy_stamp(from, temp.handle), 0);
    FileId placed;
    ASSERT_EQ(sys_place_temp(temp, placed), 0);
    EXPECT_EQ(sys_close(from), 0);
    h = CreateFileW(host("copy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                    nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME got{};
    GetFileTime(h, nullptr, nullptr, &got);
    CloseHandle(h);
    EXPECT_EQ((ULONGLONG{got.dwHighDateTime} << 32) | got.dwLowDateTime, stamp);
    ASSERT_TRUE(DeleteFileW(host("copy").c_str()));
  }
  EXPECT_EQ(sys_close_dir(dir), 0);
}

TEST_F(Win32PlatformTest, RenameNeverReplacesButAPlacedFileDoes) {
  FileId moved;
  make_file("a", "a");
  make_file("b", "b");
  EXPECT_EQ(sys_rename(BY_PATH, dos("a"), BY_PATH, dos("B"), moved), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(read_file("b"), "b");
  EXPECT_EQ(sys_rename(BY_PATH, dos("a"), BY_PATH, dos("c"), moved), 0);
  EXPECT_EQ(read_file("c"), "a");
  // A change of case is the entry itself, not one in the way.
  EXPECT_EQ(sys_rename(BY_PATH, dos("c"), BY_PATH, dos("C"), moved), 0);
  EXPECT_TRUE(sys_exists(dos("c")));
  EXPECT_EQ(place(root, "b", "new"), 0);
  EXPECT_EQ(read_file("b"), "new");
}

// The run's own new file not yet placed is shown by no read. A file that merely has such
// a name (a user's, or another run's, which goes with that run however it ends) is shown
// and kept like any other, whether or not a run holds it open.
TEST_F(Win32PlatformTest, OnlyTheRunsOwnNewFileIsHidden) {
  make_dir("d");
  for (const char* name : {"~pw1-1.tmp", "~pw2-7.tmp", "keep"})
    make_file(std::string("d\\") + name);
  HANDLE live = CreateFileW(host("d\\~pw2-7.tmp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(live, INVALID_HANDLE_VALUE);
  int d = sys_open_dir(BY_PATH, dos("d"));
  ASSERT_GE(d, 0);
  TempFile temp;
  ASSERT_GE(sys_create_temp(d, "placed", -1, temp), 0);
  DirListing listing;
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear);
    FindWanted wanted;
    wanted.clear_left_temps = clear;
    ASSERT_EQ(read_whole_dir(d, wanted, listing), 0);
    std::vector<std::string> names;
    for (const DirRecord& rec : listing.records) names.emplace_back(listing.name(rec));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep", "~pw1-1.tmp", "~pw2-7.tmp"}));
    FindRecord rec;
    EXPECT_EQ(sys_find_first(dos("d\\") + temp.name, FIND_ALL, rec), -1);
    EXPECT_EQ(sys_find_first(dos("d\\~pw1-1.tmp"), FIND_ALL, rec), 0);
  }
  EXPECT_TRUE(host_exists("d\\~pw1-1.tmp"));
  EXPECT_TRUE(host_exists("d\\~pw2-7.tmp"));
  FileId placed;
  EXPECT_EQ(sys_place_temp(temp, placed), 0);
  EXPECT_EQ(sys_close_dir(d), 0);
  EXPECT_TRUE(host_exists("d\\placed"));
  CloseHandle(live);
}

TEST_F(Win32PlatformTest, SameFileByVolumeAndFileIndex) {
  make_dir("d");
  make_file("d\\x", "x");
  make_file("d\\y", "y");
  EXPECT_TRUE(sys_same_file(dos("d\\x"), dos("D\\.\\..\\d\\X")));
  EXPECT_FALSE(sys_same_file(dos("d\\x"), dos("d\\y")));
  EXPECT_FALSE(sys_same_file(dos("d\\x"), dos("d\\missing")));
}

TEST_F(Win32PlatformTest, DrivesAndTheCurrentDirectory) {
  make_dir("Work");
  ASSERT_TRUE(SetCurrentDirectoryW(host("Work").c_str()));
  std::string problem;
  sys_use(host_platform(problem));
  EXPECT_EQ(problem, "");
  EXPECT_EQ(sys_get_drive(), (root[0] | 0x20) - 'a');
  std::string cwd;
  EXPECT_EQ(sys_get_cwd(0, cwd), 0);
  EXPECT_EQ(root.substr(3) + "\\Work", cwd);
  EXPECT_EQ(sys_rmdir(BY_PATH, dos("work")), -1);
  EXPECT_EQ(sys_error, ERR_BUSY);
  EXPECT_EQ(sys_rmdir(BY_PATH, root.substr(0, 3)), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  EXPECT_EQ(sys_chdir(".."), 0);
  EXPECT_EQ(sys_get_cwd(0, cwd), 0);
  EXPECT_EQ(root.substr(3), cwd);
  EXPECT_EQ(sys_rmdir(BY_PATH, "WORK"), 0);
  EXPECT_FALSE(host_exists("Work"));
  // A drive letter that names no drive.
  int missing = -1;
  for (int d = 25; d >= 0 && missing < 0; --d) {
    if ((GetLogicalDrives() & (1u << d)) == 0) missing = d;
  }
  ASSERT_GE(missing, 0);
  EXPECT_EQ(sys_get_cwd(missing + 1, cwd), -1);
  EXPECT_EQ(sys_error, ERR_NODRIVE);
  std::string other(1, static_cast<char>('a' + missing));
  EXPECT_FALSE(sys_exists(other + ":\\x"));
}

TEST_F(Win32PlatformTest, PathsPastTwoHundredSixtyCharacters) {
  std::string rel;
  for (int i = 0; i < 12; ++i) {
    rel += (i == 0 ? "" : "\\") + std::string(30, static_cast<char>('a' + i));
    ASSERT_EQ(sys_mkdir(dos(rel)), 0) << rel;
  }
  std::string file = dos(rel + "\\deep.txt");
  ASSERT_GT(file.size(), 360u);
  EXPECT_EQ(place(dos(rel), "deep.txt", "deep"), 0);
  int dir = sys_open_dir(BY_PATH, dos(rel));
  ASSERT_GE(dir, 0);
  EXPECT_EQ(names(dir, FIND_ALL), (std::vector<std::string>{".", "..", "deep.txt"}));
  EXPECT_EQ(sys_delete(dir, "deep.txt"), 0);
  EXPECT_EQ(sys_close_dir(dir), 0);
  EXPECT_EQ(sys_mkdir(dos(rel)), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
}

TEST_F(Win32PlatformTest, NamesBeyondAsciiComeAsUtf8) {
  std::wstring wide = L"\u00e9t\u00e9 \u65e5\u672c.txt";
  std::string name = narrow(wide);
  make_file(name, "x");
  EXPECT_EQ(find(dos("*.txt")).name, name);
  EXPECT_TRUE(sys_exists(dos(name)));
  EXPECT_EQ(sys_delete(dos(name)), 0);
}

// Runs `body` with standard input (or output) replaced by `h`, and puts the old one back.
template <typename F>
void with_std(DWORD which, HANDLE h, F body) {
  HANDLE saved = GetStdHandle(which);
  SetStdHandle(which, h);
  body();
  SetStdHandle(which, saved);
}

template <typename F>
void with_piped_input(const std::string& input, F body) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 65536));
  DWORD n;
  ASSERT_TRUE(WriteFile(write_end, input.data(), static_cast<DWORD>(input.size()), &n, nullptr));
  CloseHandle(write_end);
  win32::Win32Platform fresh;
  Platform* before = sys_platform();
  sys_use(&fresh);
  with_std(STD_INPUT_HANDLE, read_end, body);
  sys_use(before);
  CloseHandle(read_end);
}

TEST_F(Win32PlatformTest, KeysAndLinesFromAPipeComeByteByByte) {
  with_piped_input("a.c\r\nb.c\nc.c\rd\xe9\nyz", [&] {
    EXPECT_FALSE(sys_is_device(0));
    EXPECT_FALSE(sys_is_terminal(0));
    std::string line;
    for (const char* want : {"a.c", "b.c", "c.c", "d\xe9"}) {
      EXPECT_EQ(sys_read_line(line, 100), 0);
      EXPECT_EQ(line, want);
    }
    EXPECT_EQ(sys_read_key(), 'y');
    EXPECT_EQ(sys_read_line(line, 1), 0);
    EXPECT_EQ(line, "z");
    EXPECT_EQ(sys_read_key(), -1);
    EXPECT_EQ(sys_read_line(line, 100), -1);
  });
  with_piped_input(std::string(40, 'x') + "\nnext\n", [&] {
    std::string line;
    EXPECT_EQ(sys_read_line(line, 32), 1);
    EXPECT_EQ(line.size(), 32u);
    EXPECT_EQ(sys_read_line(line, 32), 0);
    EXPECT_EQ(line, "xxxxxxxx");
  });
}

TEST_F(Win32PlatformTest, StreamWritesTellAClosedPipe) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  CloseHandle(read_end);
  sys_error = ERR_NOENT;
  int result = 0;
  with_std(STD_OUTPUT_HANDLE, write_end, [&] { result = sys_put_stream(1, "x\n", 2); });
  CloseHandle(write_end);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  HANDLE nul =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  with_std(STD_OUTPUT_HANDLE, nul, [&] { EXPECT_TRUE(sys_is_device(1)); });
  CloseHandle(nul);
}

// Text for a pipe or a file ends each line with CR LF, however the writes cut it.
TEST_F(Win32PlatformTest, StreamWritesToAPipeEndLinesWithCarriageReturns) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 65536));
  with_std(STD_OUTPUT_HANDLE, write_end, [&] {
    EXPECT_EQ(sys_put_stream(1, "a\nb\n\nc", 6), 0);
    EXPECT_EQ(sys_put_stream(1, "\n", 1), 0);
    EXPECT_EQ(sys_put_stream(1, "", 0), 0);
  });
  CloseHandle(write_end);
  char buffer[64];
  DWORD n = 0;
  std::string got;
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) got.append(buffer, n);
  CloseHandle(read_end);
  EXPECT_EQ(got, "a\r\nb\r\n\r\nc\r\n");
}

// An entry named like a device, or with a name that ends in a dot or a blank, reaches a
// command only through the \\?\ form of its path, which reaches the entry itself; alone,
// such a name does not stand for the entry.
TEST_F(Win32PlatformTest, NamesWindowsReadsOtherwiseReachCommandsByTheirFullPath) {
  struct Case {
    const char* dir;  // "" for the test's folder
    const char* name;
    bool stands;
  };
  const Case cases[] = {
      {"", "com1", false},        {"", "aux.txt", false},  {"", "con", false},
      {"", "lpt1.tar.gz", false}, {"", "dot.", false},     {"", "blank ", false},
      {"dd.", "in.txt", true},    {"", "plain.txt", true},
  };
  make_dir("dd");
  make_file("dd\\in.txt", "the neighbour");
  ASSERT_TRUE(CreateDirectoryW(host("dd.").c_str(), nullptr));
  for (const Case& c : cases) {
    std::string rel = std::string(c.dir) + (*c.dir != '\0' ? "\\" : "") + c.name;
    SCOPED_TRACE(rel);
    make_file(rel, "content of " + rel);
    EXPECT_EQ(sys_command_name_stands(c.name), c.stands);
    std::string parent = *c.dir != '\0' ? dos(c.dir) : root;
    int dir = sys_open_dir(BY_PATH, parent);
    ASSERT_GE(dir, 0);
    std::string path = sys_command_path(dir, c.name, fold_text(dos(rel)));
    EXPECT_EQ(sys_close_dir(dir), 0);
    bool plain = c.stands && *c.dir == '\0';
    EXPECT_EQ(path.rfind("\\\\?\\", 0) == 0, !plain) << path;
    int status = -1;
    std::string line = "type " + quote_for(sys_command_interpreter(), path) + " > got.txt";
    EXPECT_EQ(sys_run_command(line, status), 0) << line;
    EXPECT_EQ(read_file("got.txt"), "content of " + rel) << line;
  }
  EXPECT_EQ(read_file("dd\\in.txt"), "the neighbour");
}

TEST_F(Win32PlatformTest, CommandsRunThroughComspecWithCmdsQuoting) {
  int status = -1;
  EXPECT_EQ(sys_run_command("echo one>out.txt& exit 3", status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(read_file("out.txt"), "one\r\n");
  // Names that cmd would read as operators, variables or escapes reach the command whole.
  make_file("keep.txt", "kept");
  const char* const names[] = {"a b.txt", "x&del keep.txt&.txt", "%PATH%.txt", "caret^(1)!.txt",
                               "50%.txt"};
  for (std::string name : names) {
    make_file(name, "content of " + name);
    std::string line = "type " + quote_for(sys_command_interpreter(), name) + " > got.txt";
    EXPECT_EQ(sys_run_command(line, status), 0) << line;
    EXPECT_EQ(status, 0) << line;
    EXPECT_EQ(read_file("got.txt"), "content of " + name) << line;
  }
  EXPECT_EQ(read_file("keep.txt"), "kept");
  // A folder given with its separator: the backslash before the closing quote is doubled,
  // so that the program does not read it as a quote of its own.
  make_dir("my dir");
  make_file("my dir\\in.txt", "inside");
  std::string folder = quote_for(sys_command_interpreter(), dos("my dir\\"));
  EXPECT_EQ(folder.substr(folder.size() - 3), "\\\\\"");
  EXPECT_EQ(sys_run_command("dir /b " + folder + " > got.txt", status), 0);
  EXPECT_EQ(read_file("got.txt"), "in.txt\r\n") << folder;
  EXPECT_EQ(quote_for(sys_command_interpreter(), "plain_name-1.txt"), "plain_name-1.txt");
  // An interpreter that cannot be started is a failure of its own, not a status.
  SetEnvironmentVariableW(L"COMSPEC", host("no-such-interpreter.exe").c_str());
  EXPECT_EQ(sys_run_command("echo", status), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
}

// Names that cmd would read as operators, variables or escapes, inserted outside the
// template's quotes, inside them, and after its caret: each reaches the command whole
// (what the template does to it aside), and nothing else runs.
TEST_F(Win32PlatformTest, AnInsertedNameIsOneTextWhereverTheTemplatePutsIt) {
  make_file("keep.txt", "kept");
  const char* const names[] = {"a b.txt",        "x&del keep.txt&.txt",
                               "%PATH%.txt",     "caret^(1)!.txt",
                               "50%.txt",        "(x)&del keep.txt&(y).txt",
                               "^&del keep.txt", "k,l.txt",
                               "m;n.txt",        "o=p.txt",
                               "a+b.txt",        "!path!.txt"};
  struct Place {
    const char* line;
    bool reads_the_file;  // else only nothing else may run
  };
  const Place places[] = {
      {"type @@ > got.txt", true},
      {"type \"@@\" > got.txt", true},
      {"type \".\\@@\" > got.txt", true},
      {"type ^@@ > got.txt 2>nul", false},
  };
  for (const Place& place : places) {
    for (std::string name : names) {
      make_file(name, "content of " + name);
      std::string line(place.line);
      std::size_t at = line.find("@@");
      CommandLine built(sys_command_interpreter());
      built.write(line.substr(0, at));
      built.insert(name);
      built.write(line.substr(at + 2));
      int status = -1;
      EXPECT_EQ(sys_run_command(built.line(), status), 0) << built.line();
      if (place.reads_the_file) {
        EXPECT_EQ(read_file("got.txt"), "content of " + name) << built.line();
      }
      EXPECT_EQ(read_file("keep.txt"), "kept") << built.line();
    }
  }
}

TEST(Win32Stamps, PackAndClampLocalTime) {
  DosTime t;
  DosDate d;
  pack_host_time(0, t, d);  // 1970
  EXPECT_EQ(d, pack_date(1980, 1, 1));
  EXPECT_EQ(t, 0);
  pack_host_time(7258118400LL, t, d);  // 2200
  EXPECT_EQ(d, pack_date(2107, 12, 31));
  EXPECT_EQ(t, pack_time(23, 59, 58));
  // Every stamp the words hold comes back as it went in, seconds halved.
  const DosDate dates[] = {pack_date(1980, 1, 1), pack_date(1990, 6, 4), pack_date(2024, 7, 1),
                           pack_date(2107, 12, 31)};
  for (DosDate date : dates) {
    DosTime time = pack_time(14, 5, 58);
    pack_host_time(unpack_host_time(time, date), t, d);
    EXPECT_EQ(d, date);
    EXPECT_EQ(t, time);
  }
}

}  // namespace
