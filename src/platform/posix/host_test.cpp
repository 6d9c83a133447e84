// The POSIX platform on real temporary folders.
#include "platform/posix/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "dos/dos_stamp.h"
#include "dos/search_pattern.h"
#include "platform/host_time.h"
#include "platform/platform.h"
#include "testing/fault_platform.h"

namespace {

class PosixPlatformTest : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override {
    char templ[] = "/tmp/pathwren-posix-XXXXXX";
    root = mkdtemp(templ);
    setenv("PATHWREN_DRIVE_C", root.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_EQ(chdir(root.c_str()), 0);
    std::string problem;
    sys_use(host_platform(problem));
    ASSERT_EQ(problem, "");
  }
  void TearDown() override {
    ASSERT_EQ(chdir("/"), 0);
    std::string command = "chmod -R u+w " + root + " && rm -rf " + root;
    ASSERT_EQ(std::system(command.c_str()), 0);
    unsetenv("PATHWREN_DRIVE_C");
    unsetenv("PATHWREN_DRIVE_D");
  }
  std::string host(const std::string& rel) const { return root + "/" + rel; }
  void make_file(const std::string& rel, const std::string& data = "") {
    std::ofstream(host(rel), std::ios::binary) << data;
  }
  void make_dir(const std::string& rel) { ::mkdir(host(rel).c_str(), 0755); }
  std::string read_file(const std::string& rel) {
    std::ifstream in(host(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string stored(const std::string& rel) {
    char value[64];
    ssize_t n = getxattr(host(rel).c_str(), "user.DOSATTRIB", value, sizeof value);
    return n < 0 ? "none" : std::string(value, static_cast<std::size_t>(n));
  }
  // The text of a file read through the platform.
  static std::string get_text(const std::string& path) {
    int h = sys_open(path);
    if (h < 0) return "<none>";
    char buffer[256];
    long n = sys_read(h, buffer, sizeof buffer);
    sys_close(h);
    return n < 0 ? "<failed>" : std::string(buffer, static_cast<std::size_t>(n));
  }
  FindRecord find(const std::string& path) {
    FindRecord rec;
    EXPECT_EQ(sys_find_first(path, FIND_ALL, rec, FindWanted{true, true}), 0) << path;
    return rec;
  }
  // A new file in the directory `dir` (a DOS path) written with `data` and placed as
  // `name`, taking the place of what is there; -1 with the reason of the step that failed.
  static int place(const std::string& dir, const std::string& name, const std::string& data,
                   int like = -1) {
    int d = sys_open_dir(BY_PATH, dir);
    if (d < 0) return -1;
    TempFile temp;
    FileId placed;
    int result = sys_create_temp(d, name, like, temp) < 0 ? -1 : 0;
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
};

TEST_F(PosixPlatformTest, ResolvesPathsWithoutRegardToCase) {
  make_dir("Src");
  make_file("Src/Main.C", "int x;");
  int h = sys_open("C:\\SRC\\MAIN.C");
  ASSERT_GE(h, 0);
  char buffer[16];
  EXPECT_EQ(sys_read(h, buffer, sizeof buffer), 6);
  sys_close(h);
  EXPECT_TRUE(sys_exists("c:\\src\\main.c"));
  EXPECT_FALSE(sys_exists("c:\\src\\other.c"));
  EXPECT_EQ(find("c:\\src\\main.c").name, "Main.C");
}

TEST_F(PosixPlatformTest, EntriesFoundInADirectoryHandleAreActedOnThere) {
  make_dir("a");
  make_file("a/README", "upper");
  make_file("a/readme", "lower");
  make_dir("a/sub");
  make_dir("outside");
  make_file("outside/victim", "v");
  int dir = sys_open_dir(BY_PATH, "c:\\A");
  ASSERT_GE(dir, 0);
  // The very entry found, beside its case twin.
  FindRecord rec;
  int found = sys_find_first(dir, "*.*", FIND_FILES, rec);
  while (found == 0 && rec.name != "README") found = sys_find_next(rec);
  ASSERT_EQ(found, 0);
  int h = sys_open(dir, rec.name);
  char buffer[8];
  EXPECT_EQ(sys_read(h, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "upper");
  sys_close(h);
  ASSERT_EQ(sys_delete(dir, rec.name), 0);
  EXPECT_EQ(read_file("a/readme"), "lower");
  // The directory renamed away and a link put in its place: its handle still reaches it,
  // and a subdirectory swapped for a link is never entered.
  ASSERT_EQ(rename(host("a").c_str(), host("moved").c_str()), 0);
  ASSERT_EQ(symlink(host("outside").c_str(), host("a").c_str()), 0);
  ASSERT_EQ(rename(host("moved/sub").c_str(), host("moved/sub.old").c_str()), 0);
  ASSERT_EQ(symlink(host("outside").c_str(), host("moved/sub").c_str()), 0);
  EXPECT_EQ(sys_open_dir(dir, "sub"), -1);
  EXPECT_EQ(sys_error, ERR_NOTDIR);
  EXPECT_EQ(sys_delete(dir, "victim"), -1);
  ASSERT_EQ(sys_delete(dir, "readme"), 0);
  EXPECT_EQ(read_file("outside/victim"), "v");
  struct stat st;
  EXPECT_NE(lstat(host("moved/readme").c_str(), &st), 0);
  // Removing the link removes the link.
  ASSERT_EQ(sys_delete(dir, "sub"), 0);
  EXPECT_EQ(lstat(host("moved/sub").c_str(), &st), -1);
  EXPECT_EQ(sys_close_dir(dir), 0);
}

TEST_F(PosixPlatformTest, AWildcardNeverNamesAHostFileOfThatName) {
  make_dir("src");
  make_file("src/*.c", "hidden");
  make_file("src/a.c", "a");
  EXPECT_EQ(sys_delete("c:\\src\\*.c"), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  EXPECT_EQ(sys_set_attr(BY_PATH, "c:\\src\\*.c", ATTR_HIDDEN), -1);
  EXPECT_EQ(sys_open("c:\\src\\?.c"), -1);
  EXPECT_EQ(read_file("src/*.c"), "hidden");
}

TEST_F(PosixPlatformTest, AttributesFromPermissionsNamesAndStoredValues) {
  make_file("plain");
  make_file("locked");
  chmod(host("locked").c_str(), 0444);
  make_file(".dot");
  make_file("wine");
  setxattr(host("wine").c_str(), "user.DOSATTRIB", "0x4", 3, 0);
  make_file("samba");
  const char record[20] = {0, 0, 4, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0x23, 0, 0, 0, 0, 0, 0, 0};
  setxattr(host("samba").c_str(), "user.DOSATTRIB", record, sizeof record, 0);
  make_dir("dir");
  EXPECT_EQ(find("c:\\plain").attr, ATTR_ARCHIVE);
  EXPECT_EQ(find("c:\\locked").attr, ATTR_ARCHIVE | ATTR_READONLY);
  EXPECT_EQ(find("c:\\.dot").attr, ATTR_ARCHIVE | ATTR_HIDDEN);
  EXPECT_EQ(find("c:\\wine").attr, ATTR_SYSTEM);
  EXPECT_EQ(find("c:\\samba").attr, ATTR_ARCHIVE | ATTR_HIDDEN | ATTR_READONLY);
  EXPECT_EQ(find("c:\\dir").attr, ATTR_DIRECTORY);
}

TEST_F(PosixPlatformTest, WritesAttributesInTheFormSambaAndWineRead) {
  make_file("f");
  ASSERT_EQ(sys_set_attr(BY_PATH, "c:\\f", ATTR_ARCHIVE | ATTR_HIDDEN | ATTR_READONLY), 0);
  EXPECT_EQ(stored("f"), "0x23");
  struct stat st;
  stat(host("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(find("c:\\f").attr, ATTR_ARCHIVE | ATTR_HIDDEN | ATTR_READONLY);
  ASSERT_EQ(sys_make_writable(BY_PATH, "c:\\f"), 0);
  stat(host("f").c_str(), &st);
  EXPECT_NE(st.st_mode & 0200, 0u);
  EXPECT_EQ(stored("f"), "0x22");
}

TEST_F(PosixPlatformTest, AChangeKeepsSambasRecordAndItsCreationTime) {
  // As Samba 4.17 writes it: version 5, attribute and creation time valid, archive.
  const char record[24] = {0,
                           0,
                           5,
                           0,
                           5,
                           0,
                           0,
                           0,
                           0x11,
                           0,
                           0,
                           0,
                           0x20,
                           0,
                           0,
                           0,
                           0x33,
                           static_cast<char>(0xbc),
                           static_cast<char>(0xd1),
                           0x2c,
                           0x3d,
                           static_cast<char>(0x92),
                           static_cast<char>(0xdd),
                           0x01};
  make_file("f");
  setxattr(host("f").c_str(), "user.DOSATTRIB", record, sizeof record, 0);
  ASSERT_EQ(sys_set_attr(BY_PATH, "c:\\f", ATTR_ARCHIVE | ATTR_HIDDEN), 0);
  std::string want(record, sizeof record);
  want[12] = 0x22;
  EXPECT_EQ(stored("f"), want);
  EXPECT_EQ(find("c:\\f").attr, ATTR_ARCHIVE | ATTR_HIDDEN);
}

TEST_F(PosixPlatformTest, ReadOnlyKeptInTheStoredAttributeAloneWhenAsked) {
  make_file("f");
  chmod(host("f").c_str(), 0664);
  setenv("PATHWREN_READONLY", "stored", 1);
  int set = sys_set_attr(BY_PATH, "c:\\f", ATTR_ARCHIVE | ATTR_READONLY);
  unsetenv("PATHWREN_READONLY");
  ASSERT_EQ(set, 0);
  struct stat st;
  stat(host("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(stored("f"), "0x21");
  EXPECT_EQ(find("c:\\f").attr, ATTR_ARCHIVE | ATTR_READONLY);
}

TEST_F(PosixPlatformTest, ReadOnlyFilesAreKeptAlsoForRoot) {
  make_file("keep", "data");
  chmod(host("keep").c_str(), 0444);
  EXPECT_EQ(sys_delete("c:\\keep"), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  EXPECT_EQ(place("c:\\", "keep", "new"), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  EXPECT_EQ(read_file("keep"), "data");
  make_file("gone");
  EXPECT_EQ(sys_delete("C:\\GONE"), 0);
}

TEST_F(PosixPlatformTest, StampsAreLocalTime) {
  make_file("old");
  timeval times[2] = {{644508300, 0}, {644508301, 0}};  // 1990-06-04 14:05:01 UTC
  utimes(host("old").c_str(), times);
  FindRecord rec = find("c:\\old");
  EXPECT_EQ(rec.date, pack_date(1990, 6, 4));
  EXPECT_EQ(rec.time, pack_time(14, 5, 0));
}

// A copied stamp is the host's own time, to the nanosecond, in years that the DOS stamp
// cannot hold as well.
TEST_F(PosixPlatformTest, ACopiedStampIsExactInAnyYear) {
  const timespec stamps[] = {
      {165000000, 123456789},  // 1975-03-25
      {644508301, 999999999},  // 1990-06-04
      {7258118400, 1},         // 2200-01-01
  };
  int dir = sys_open_dir(BY_PATH, "c:\\");
  ASSERT_GE(dir, 0);
  for (const timespec& stamp : stamps) {
    SCOPED_TRACE(stamp.tv_sec);
    make_file("from", "data");
    timespec times[2] = {{0, UTIME_OMIT}, stamp};
    ASSERT_EQ(utimensat(AT_FDCWD, host("from").c_str(), times, 0), 0);
    int from = sys_open("c:\\from");
    ASSERT_GE(from, 0);
    TempFile temp;
    ASSERT_GE(sys_create_temp(dir, "copy", from, temp), 0);
    EXPECT_EQ(sys_copy_stamp(from, temp.handle), 0);
    FileId placed;
    ASSERT_EQ(sys_place_temp(temp, placed), 0);
    sys_close(from);
    struct stat st;
    ASSERT_EQ(stat(host("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, stamp.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, stamp.tv_nsec);
    ASSERT_EQ(unlink(host("copy").c_str()), 0);
  }
  EXPECT_EQ(sys_close_dir(dir), 0);
}

TEST_F(PosixPlatformTest, LinksFifosAndOddNames) {
  make_dir("d");
  ASSERT_EQ(symlink("..", host("d/up").c_str()), 0);
  ASSERT_EQ(mkfifo(host("d/pipe").c_str(), 0644), 0);
  make_file("d/back\\slash");
  make_file("d/new\nline");
  make_file("d/ok");
  std::vector<std::string> names;
  FindRecord rec;
  for (int r = sys_find_first("c:\\d\\*.*", FIND_ALL, rec); r == 0; r = sys_find_next(rec)) {
    if (rec.name == "up") {
      EXPECT_EQ(rec.attr & ATTR_DIRECTORY, 0);
    }
    names.push_back(rec.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "ok", "pipe", "up"}));
  // A fifo without a writer is refused at once instead of blocking.
  EXPECT_EQ(sys_open("c:\\d\\pipe"), -1);
  EXPECT_EQ(sys_error, ERR_NOTREG);
  // Removing a link removes the link only.
  EXPECT_EQ(sys_delete("c:\\d\\up"), 0);
  EXPECT_TRUE(sys_exists("c:\\d\\ok"));
}

// A fifo, a socket and a device that has no driver are no files to open, by path or
// through their directory's handle; the reason says so.
TEST_F(PosixPlatformTest, EntriesThatAreNoFilesOpenAsNotRegularFiles) {
  make_dir("d");
  ASSERT_EQ(mkfifo(host("d/pipe").c_str(), 0644), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = host("d/sock");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A character device of a number no driver has.
  bool device = mknod(host("d/nodev").c_str(), S_IFCHR | 0644, makedev(4095, 4095)) == 0;
  int dir = sys_open_dir(BY_PATH, "c:\\d");
  ASSERT_GE(dir, 0);
  for (const char* name : {"pipe", "sock", "nodev"}) {
    if (std::string(name) == "nodev" && !device) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(sys_open(std::string("c:\\d\\") + name), -1);
    EXPECT_EQ(sys_error, ERR_NOTREG);
    EXPECT_EQ(sys_open(dir, name), -1);
    EXPECT_EQ(sys_error, ERR_NOTREG);
  }
  sys_close_dir(dir);
  close(s);
}

// An error number that has none of the program's own keeps the host's text; a number
// the host has no text for says so.
TEST_F(PosixPlatformTest, HostErrorsKeepTheHostsText) {
  struct Case {
    int host;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "No such file or directory"}, {ENOMEM, "Not enough memory"},
      {EBADF, "Bad file descriptor"},        {EAGAIN, "Resource temporarily unavailable"},
      {ETXTBSY, "Text file busy"},           {EOVERFLOW, "Value too large for defined data type"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(sys_error_text(posix::map_errno(c.host)), c.text) << c.host;
  }
  EXPECT_EQ(std::string(sys_error_text(posix::map_errno(4000))).rfind("Unknown error", 0), 0u);
  EXPECT_STREQ(sys_error_text(ERR_UNKNOWN), "Unknown error");
}

TEST_F(PosixPlatformTest, RenameNeverReplaces) {
  FileId moved;
  make_file("a", "a");
  make_file("b", "b");
  EXPECT_EQ(sys_rename(BY_PATH, "c:\\a", BY_PATH, "c:\\b", moved), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(read_file("b"), "b");
  EXPECT_EQ(sys_rename(BY_PATH, "c:\\a", BY_PATH, "c:\\c", moved), 0);
  EXPECT_EQ(read_file("c"), "a");
}

TEST_F(PosixPlatformTest, DrivesAndTheCurrentDirectory) {
  make_dir("work");
  make_dir("work/src");
  ASSERT_EQ(chdir(host("work/src").c_str()), 0);
  setenv("PATHWREN_DRIVE_D", host("work").c_str(), 1);
  std::string problem;
  sys_use(host_platform(problem));
  EXPECT_EQ(problem, "");
  EXPECT_EQ(sys_get_drive(), 3);  // the longest root holding the working directory
  std::string cwd;
  EXPECT_EQ(sys_get_cwd(0, cwd), 0);
  EXPECT_EQ(cwd, "src");
  EXPECT_EQ(sys_get_cwd(3, cwd), 0);
  EXPECT_EQ(cwd, "");
  EXPECT_EQ(sys_get_cwd(5, cwd), -1);
  EXPECT_EQ(sys_rmdir(BY_PATH, "d:\\src"), -1);
  EXPECT_EQ(sys_error, ERR_BUSY);
  EXPECT_EQ(sys_rmdir(BY_PATH, "d:\\"), -1);
  setenv("PATHWREN_DRIVE_D", "relative", 1);
  host_platform(problem);
  EXPECT_NE(problem.find("PATHWREN_DRIVE_D=relative"), std::string::npos);
  setenv("PATHWREN_DRIVE_D", host("missing").c_str(), 1);
  host_platform(problem);
  EXPECT_NE(problem.find("cannot be used"), std::string::npos);
  unsetenv("PATHWREN_DRIVE_D");
  setenv("PATHWREN_DRIVE_C", host("work/src/..").c_str(), 1);
  ASSERT_EQ(chdir(root.c_str()), 0);
  host_platform(problem);
  EXPECT_NE(problem.find("is on no drive"), std::string::npos);
}

// Runs `body` with standard input replaced by `fd`, and puts the old one back.
template <typename F>
void with_stdin(int fd, F body) {
  int saved = dup(0);
  dup2(fd, 0);
  body();
  dup2(saved, 0);
  close(saved);
}

// Waits, at most five seconds, until the terminal's echo is `on`; false when it never is.
bool wait_for_echo(int fd, bool on) {
  for (int i = 0; i < 5000; ++i) {
    termios t;
    if (tcgetattr(fd, &t) == 0 && ((t.c_lflag & ECHO) != 0) == on) return true;
    usleep(1000);
  }
  return false;
}

TEST_F(PosixPlatformTest, KeysOnATerminalComeWithoutEchoOrEnterAndTheTerminalIsRestored) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The key is typed once the program has turned echo off; it is typed in any case, so
  // the read never waits for ever.
  bool raw_seen = false;
  std::thread typist([&] {
    raw_seen = wait_for_echo(slave, false);
    char key = 'y';
    EXPECT_EQ(write(master, &key, 1), 1);
  });
  with_stdin(slave, [&] {
    EXPECT_TRUE(sys_is_device(0));
    EXPECT_EQ(sys_read_key(), 'y');
  });
  typist.join();
  EXPECT_TRUE(raw_seen);
  termios after;
  tcgetattr(slave, &after);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  // Nothing was echoed back to the terminal.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char echo[8];
  EXPECT_LE(read(master, echo, sizeof echo), 0);
  close(master);
  close(slave);
}

TEST_F(PosixPlatformTest, KeysAndLinesFromAPipeEndWithTheInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char input[] = "a.c\r\nb.c\nyz";
  ASSERT_EQ(write(fds[1], input, sizeof input - 1), static_cast<ssize_t>(sizeof input - 1));
  close(fds[1]);
  with_stdin(fds[0], [&] {
    EXPECT_FALSE(sys_is_device(0));
    std::string line;
    EXPECT_EQ(sys_read_line(line, 100), 0);
    EXPECT_EQ(line, "a.c");
    EXPECT_EQ(sys_read_line(line, 100), 0);
    EXPECT_EQ(line, "b.c");
    EXPECT_EQ(sys_read_key(), 'y');
    EXPECT_EQ(sys_read_line(line, 100), 0);
    EXPECT_EQ(line, "z");
    EXPECT_EQ(sys_read_key(), -1);
    EXPECT_EQ(sys_read_line(line, 100), -1);
  });
  close(fds[0]);
}

// Writes `input` into a pipe and reads it as standard input on a platform that has
// read nothing yet.
template <typename F>
void with_piped_input(const std::string& input, F body) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_LT(input.size(), 65536u);  // the pipe holds it all before the reading starts
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  posix::PosixPlatform fresh;
  Platform* before = sys_platform();
  sys_use(&fresh);
  with_stdin(fds[0], body);
  sys_use(before);
  close(fds[0]);
}

TEST_F(PosixPlatformTest, LinesEndAtLineFeedCarriageReturnOrBoth) {
  // The carriage return ends the first block read (4096 bytes), its line feed the next.
  std::string head = "a.c\r\nb.c\nc.c\rd.c\r";
  std::string filler(4095 - head.size(), 'f');
  with_piped_input(head + filler + "\r\ne.c\r", [&] {
    std::string line;
    for (const char* want : {"a.c", "b.c", "c.c", "d.c"}) {
      EXPECT_EQ(sys_read_line(line, 100), 0);
      EXPECT_EQ(line, want);
    }
    EXPECT_EQ(sys_read_line(line, 4096), 0);
    EXPECT_EQ(line, filler);
    EXPECT_EQ(sys_read_line(line, 100), 0);
    EXPECT_EQ(line, "e.c");
    EXPECT_EQ(sys_read_line(line, 100), -1);
  });
}

TEST_F(PosixPlatformTest, ALineLongerThanTheLimitIsNeverHeldWhole) {
  with_piped_input(std::string(40000, 'x') + "\nnext\n", [&] {
    std::string line;
    EXPECT_EQ(sys_read_line(line, 32768), 1);
    EXPECT_EQ(line.size(), 32768u);
    EXPECT_EQ(sys_read_line(line, 32768), 0);
    EXPECT_EQ(line.size(), 40000u - 32768u);
    EXPECT_EQ(sys_read_line(line, 4), 0);
    EXPECT_EQ(line, "next");
  });
}

TEST_F(PosixPlatformTest, StreamWritesTellAClosedPipeFromOtherFailures) {
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  int saved = dup(1);
  sys_error = ERR_NOENT;
  dup2(full, 1);
  int on_full = sys_put_stream(1, "x\n", 2);
  dup2(fds[1], 1);
  int on_closed_pipe = sys_put_stream(1, "x\n", 2);
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  close(full);
  EXPECT_EQ(on_full, ERR_NOSPC);
  EXPECT_EQ(on_closed_pipe, -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
}

TEST_F(PosixPlatformTest, CommandsRunThroughComspecOrTheShell) {
  unsetenv("COMSPEC");
  int status = -1;
  EXPECT_EQ(sys_run_command("echo 'a b' > out.txt; exit 3", status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(read_file("out.txt"), "a b\n");
  // The command starts with the default handling of a closed pipe, as from a shell: the
  // writer is ended by the signal (status 141), not left to fail its write (status 1).
  EXPECT_EQ(sys_run_command("(yes; echo $? > st.txt) | head -c 1 > /dev/null", status), 0);
  EXPECT_EQ(read_file("st.txt"), "141\n");
  make_file("interp", "#!/bin/sh\necho \"$1 $2\" > via.txt\n");
  chmod(host("interp").c_str(), 0755);
  setenv("COMSPEC", host("interp").c_str(), 1);
  EXPECT_EQ(sys_run_command("line", status), 0);
  EXPECT_EQ(read_file("via.txt"), "-c line\n");
  // An interpreter that cannot be started is a failure of its own, not a status.
  setenv("COMSPEC", host("no-such-interpreter").c_str(), 1);
  EXPECT_EQ(sys_run_command("line", status), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  unsetenv("COMSPEC");
}

// The names in a host directory, sorted.
std::vector<std::string> host_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.push_back(e->d_name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FaultPlatformTest : public PosixPlatformTest {
 protected:
  std::unique_ptr<FaultPlatform> faults;
  void SetUp() override {
    PosixPlatformTest::SetUp();
    faults = std::make_unique<FaultPlatform>(*sys_platform());
    sys_use(faults.get());
  }
};

TEST_F(FaultPlatformTest, WritesFailAfterTheBytesAPathMayTakeAndKeepWhatWasWritten) {
  struct Case {
    int error;
    long first, second;  // results of writing 10 bytes, then 1 more
  };
  const Case cases[] = {{ERR_NOSPC, 4, 0}, {ERR_IO, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(sys_error_text(c.error));
    std::string name = std::string("out") + std::to_string(c.error);
    make_dir(name);
    // A new file without a name is bounded by its directory and "*".
    faults->fail_after_bytes("C:\\" + name + "\\*", 4, c.error);
    int dir = sys_open_dir(BY_PATH, "c:\\" + name);
    TempFile temp;
    ASSERT_GE(sys_create_temp(dir, "f", -1, temp), 0);
    EXPECT_EQ(sys_write(temp.handle, "0123456789", 10), c.first);
    EXPECT_EQ(sys_error, c.error);
    EXPECT_EQ(sys_write(temp.handle, "x", 1), c.second);
    EXPECT_EQ(sys_error, c.error);
    FileId placed;
    EXPECT_EQ(sys_place_temp(temp, placed), 0);
    EXPECT_EQ(read_file(name + "/f"), "0123");
    EXPECT_EQ(sys_close_dir(dir), 0);
  }
}

TEST_F(FaultPlatformTest, FaultsReachEntriesThroughDirectoryHandlesByTheirFullPath) {
  make_dir("a");
  make_dir("a/Sub");
  make_file("a/Sub/f", "f");
  make_file("a/Sub/g", "g");
  faults->fail_on(FaultOp::open, "a\\SUB\\F", ERR_ACCES);  // relative to C:\, any case
  faults->fail_on(FaultOp::remove, "c:\\a\\sub\\g", ERR_BUSY);
  faults->fail_on(FaultOp::rename, "c:\\a\\sub\\g", ERR_XDEV);
  int a = sys_open_dir(BY_PATH, "C:\\A");
  ASSERT_GE(a, 0);
  int sub = sys_open_dir(a, "Sub");
  ASSERT_GE(sub, 0);
  EXPECT_EQ(sys_open(sub, "f"), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  EXPECT_EQ(sys_open("c:\\a\\sub\\f"), -1);
  EXPECT_EQ(sys_delete(sub, "g"), -1);
  EXPECT_EQ(sys_error, ERR_BUSY);
  FileId moved;
  EXPECT_EQ(sys_rename(BY_PATH, "C:\\A\\SUB\\G", BY_PATH, "c:\\a\\h", moved), -1);
  EXPECT_EQ(sys_error, ERR_XDEV);
  EXPECT_EQ(sys_rename(sub, "g", a, "h", moved), -1);
  EXPECT_EQ(sys_error, ERR_XDEV);
  EXPECT_EQ(host_names(host("a/Sub")), (std::vector<std::string>{"f", "g"}));
  // What is not planned goes through to the host.
  int h = sys_open(sub, "g");
  EXPECT_GE(h, 0);
  EXPECT_EQ(sys_close(h), 0);
  EXPECT_EQ(sys_rename(sub, "f", a, "h", moved), 0);
  EXPECT_EQ(read_file("a/h"), "f");
  EXPECT_EQ(sys_close_dir(sub), 0);
  EXPECT_EQ(sys_close_dir(a), 0);
}

TEST_F(FaultPlatformTest, AFailedPlacementLeavesTheTargetAndNoNewFile) {
  make_file("done", "old");
  faults->fail_on(FaultOp::place_temp, "c:\\DONE", ERR_XDEV);
  EXPECT_EQ(place("c:\\", "done", "new"), -1);
  EXPECT_EQ(sys_error, ERR_XDEV);
  EXPECT_EQ(read_file("done"), "old");
  EXPECT_EQ(host_names(root), std::vector<std::string>{"done"});
}

TEST_F(PosixPlatformTest, FileIdentityFollowsLinksAsOpeningDoes) {
  make_file("f", "f");
  make_file("other", "f");
  ASSERT_EQ(symlink("f", host("soft").c_str()), 0);
  ASSERT_EQ(link(host("f").c_str(), host("hard").c_str()), 0);
  ASSERT_EQ(symlink("missing", host("dangling").c_str()), 0);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"c:\\f", "c:\\soft", true},
      {"c:\\f", "c:\\hard", true},
      {"c:\\soft", "c:\\hard", true},
      {"c:\\f", "c:\\other", false},
      {"c:\\dangling", "c:\\missing", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sys_same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
  int root_dir = sys_open_dir(BY_PATH, "c:\\");
  FileId through_link, target;
  ASSERT_EQ(sys_file_id(root_dir, "soft", through_link), 0);
  ASSERT_EQ(sys_file_id(BY_PATH, "c:\\f", target), 0);
  EXPECT_EQ(through_link, target);
  EXPECT_EQ(sys_close_dir(root_dir), 0);
}

TEST_F(PosixPlatformTest, RenameOntoAnotherNameOfTheSameFileFails) {
  FileId moved;
  make_file("a", "a");
  ASSERT_EQ(link(host("a").c_str(), host("b").c_str()), 0);
  EXPECT_EQ(sys_rename(BY_PATH, "c:\\a", BY_PATH, "c:\\b", moved), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(host_names(root), (std::vector<std::string>{"a", "b"}));
}

TEST_F(PosixPlatformTest, AQuotedArgumentReachesTheShellAsOneWordAndRunsNothing) {
  unsetenv("COMSPEC");
  const std::string names[] = {
      "plain.txt",   "with blanks", "it's",      "\"quoted\"", "a;touch ran",
      "a&touch ran", "a|touch ran", "<in",       ">ran",       "$(touch ran)",
      "`touch ran`", "a\\b",        "tab\there", "*",          "~",
      "#x",          "line\nbreak", "'",         "",           "$HOME",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string quoted = quote_for(sys_command_interpreter(), name);
    int status = -1;
    ASSERT_EQ(sys_run_command("printf '%s\\n' " + quoted + " > out.txt", status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("out.txt"), name + "\n");
    EXPECT_EQ(host_names(root), std::vector<std::string>{"out.txt"});
  }
  // Only a word that the shell would read as it stands is given unquoted.
  EXPECT_EQ(quote_for(sys_command_interpreter(), "/src/a_b-c+d,e:f@g=h.c"),
            "/src/a_b-c+d,e:f@g=h.c");
  EXPECT_EQ(quote_for(sys_command_interpreter(), "a b"), "'a b'");
}

// A text inserted where `@@` stands in `line`, as CommandLine quotes it there.
std::string line_with(const std::string& line, const std::string& text) {
  std::size_t at = line.find("@@");
  CommandLine built(sys_command_interpreter());
  built.write(line.substr(0, at));
  built.insert(text);
  built.write(line.substr(at + 2));
  return built.line();
}

// Names against templates that put them in every place the shell reads: outside quotes,
// inside the template's single and double quotes, after its backslash or '$', inside
// $(...) and `...` (nested), in a comment. Each name reaches the command as exactly itself
// (what the template does to it aside), and nothing else runs: through /bin/sh, and
// through bash as COMSPEC where it is installed.
TEST_F(PosixPlatformTest, AnInsertedNameIsOneTextWhereverTheTemplatePutsIt) {
  const std::string names[] = {
      "plain.txt",
      "with blanks",
      "it's",
      "\"quoted\"",
      "a;touch ran",
      "a&touch ran",
      "a|touch ran",
      ">ran",
      "$(touch ran)",
      "`touch ran`",
      "a\\b",
      "tab\there",
      "*",
      "~",
      "#x",
      "line\nbreak",
      "'",
      "$HOME",
      "';touch ran;'",
      "\";touch ran;\"",
      "\\",
      "x\\",
      "$",
      "`",
      "\\`touch ran\\`",
      "(touch ran)",
      "{x}",
      "\\';touch ran #",
      "",
  };
  struct Place {
    const char* line;
    // What the command gets for a name: the name with the template's text around it.
    std::string (*gets)(const std::string& name);
    // An empty name leaves the template's own '\' or '$' to what follows (bash reads $""
    // as a text of its own).
    bool needs_text;
  };
  auto same = [](const std::string& n) { return n; };
  const Place places[] = {
      {"printf '%s\\n' @@ > out.txt", same, false},
      {"printf '%s\\n' 'x@@y' > out.txt", [](const std::string& n) { return "x" + n + "y"; },
       false},
      {"printf '%s\\n' \"x@@y\" > out.txt", [](const std::string& n) { return "x" + n + "y"; },
       false},
      // The template's backslash makes the first character plain: outside quotes it goes,
      // inside double quotes it stays before any but $ ` " \.
      {"printf '%s\\n' \\@@ > out.txt", same, true},
      {"printf '%s\\n' \"\\@@\" > out.txt",
       [](const std::string& n) {
         return std::string_view("$`\"\\").find(n[0]) != std::string_view::npos ? n : "\\" + n;
       },
       true},
      {"printf '%s\\n' \"$@@\" > out.txt", [](const std::string& n) { return "$" + n; }, false},
      {"printf '%s\\n' $@@ > out.txt", [](const std::string& n) { return "$" + n; }, true},
      {"printf '%s\\n' \"$(printf '%s' @@)\" > out.txt", same, false},
      {"printf '%s\\n' \"$(printf '%s' \"x@@\" )\" > out.txt",
       [](const std::string& n) { return "x" + n; }, false},
      {"printf '%s\\n' \"`printf '%s' @@`\" > out.txt", same, false},
      {"printf '%s\\n' `printf '%s' 'x@@'|tr -d ' \\t\\n*'` > out.txt",
       [](const std::string& n) {
         std::string kept = "x";
         for (char c : n) {
           if (c != ' ' && c != '\t' && c != '\n' && c != '*') kept += c;
         }
         return kept;
       },
       false},
      {"printf '%s\\n' \"`printf '%s' \\\"\\`printf '%s' \\\"@@\\\"\\`\\\"`\" > out.txt", same,
       false},
      {"printf '%s\\n' \"`printf '%s' \\\\@@`\" > out.txt", same, true},
      {"printf '%s\\n' ok > out.txt # @@", [](const std::string&) { return std::string("ok"); },
       false},
  };
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    if (access(shell, X_OK) != 0) continue;
    setenv("COMSPEC", shell, 1);
    for (const Place& place : places) {
      for (const std::string& name : names) {
        if (place.needs_text && name.empty()) continue;
        std::string line = line_with(place.line, name);
        SCOPED_TRACE(std::string(shell) + ": " + line);
        int status = -1;
        ASSERT_EQ(sys_run_command(line, status), 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file("out.txt"), place.gets(name) + "\n");
        EXPECT_EQ(host_names(root), std::vector<std::string>{"out.txt"});
        ::unlink(host("out.txt").c_str());
      }
    }
  }
  unsetenv("COMSPEC");
}

// A child process notes files for the interruption and waits for signals: what it noted
// and did not forget is gone, the rest is kept, whether it took the first signal at its
// next operation or a second signal came first and ended it at once. A second one within
// a second of the first is the same request sent twice: it ends nothing.
TEST_F(PosixPlatformTest, AnInterruptionRemovesTheNotedTempFilesOnly) {
  struct Case {
    bool takes;  // the child goes on to an operation of the platform after each signal
    std::vector<int> gaps_ms;  // before each signal that the parent sends after the first
  };
  for (const Case& c : {Case{true, {}}, Case{false, {1100}}, Case{false, {0, 1100}}}) {
    SCOPED_TRACE(c.gaps_ms.size());
    make_dir("t");
    for (const char* name : {"~pw1-1.tmp", "~pw1-2.tmp", "done"}) {
      make_file(std::string("t/") + name);
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      std::string problem;
      sys_use(host_platform(problem));
      int dir = ::open(host("t").c_str(), O_RDONLY | O_DIRECTORY);
      int placed = posix::note_unfinished_temp(dir, "done");
      if (!problem.empty() || posix::note_unfinished_temp(dir, "~pw1-1.tmp") < 0 ||
          posix::note_unfinished_temp(dir, "~pw1-2.tmp") < 0 || placed < 0) {
        _exit(1);
      }
      posix::forget_unfinished_temp(placed);
      // Held back until the child waits for it, so that none comes between.
      sigset_t term, none;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      sigprocmask(SIG_BLOCK, &term, &none);
      sigdelset(&none, SIGTERM);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      for (;;) {
        sigsuspend(&none);
        if (c.takes) posix::take_interruption();
        // A signal that was not taken is told to the parent.
        if (write(ready[1], &byte, 1) != 1) _exit(1);
      }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(pid, SIGTERM);
    for (int gap : c.gaps_ms) {
      // The child is still there: it took the signal before and told so.
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      usleep(static_cast<useconds_t>(gap) * 1000);
      kill(pid, SIGTERM);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(ready[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(host_names(host("t")), std::vector<std::string>{"done"});
    ASSERT_EQ(std::system(("rm -rf " + host("t")).c_str()), 0);
  }
}

// The interruption keeps a bounded number of files in mind: when every place is taken,
// the next is refused, and a forgotten one makes room.
TEST_F(PosixPlatformTest, TheInterruptionsPlacesAreBoundedAndFreedAgain) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<int> slots;
  int slot;
  while (slots.size() < 1000 && (slot = posix::note_unfinished_temp(dir, "~pw1-1.tmp")) >= 0) {
    slots.push_back(slot);
  }
  EXPECT_LT(slots.size(), 1000u);
  ASSERT_GE(slots.size(), 16u);
  posix::forget_unfinished_temp(slots.back());
  EXPECT_EQ(posix::note_unfinished_temp(dir, "~pw1-1.tmp"), slots.back());
  for (int s : slots) posix::forget_unfinished_temp(s);
  ::close(dir);
}

// A new file has no name until it is placed, and its permission bits are its source's
// less the umask, never more, with its owner's read and write: never read-only.
TEST_F(PosixPlatformTest, ANewFileHasNoNameAndItsSourcesPermissionBits) {
  struct Case {
    mode_t source;
    mode_t mask;
    mode_t copy;
  };
  const Case cases[] = {
      {0600, 022, 0600},  {0644, 022, 0644}, {0755, 077, 0700}, {0444, 022, 0644},
      {0400, 022, 0600},  {0555, 022, 0755}, {0040, 022, 0640}, {04755, 022, 0755},
      {0664, 0277, 0600}, {0444, 0, 0644},
  };
  int dir = sys_open_dir(BY_PATH, "c:\\");
  ASSERT_GE(dir, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.source << " umask " << c.mask);
    make_file("from", "data");
    ASSERT_EQ(chmod(host("from").c_str(), c.source), 0);
    mode_t before = umask(c.mask);
    int from = sys_open("c:\\from");
    ASSERT_GE(from, 0);
    TempFile temp;
    ASSERT_GE(sys_create_temp(dir, "copy", from, temp), 0);
    EXPECT_EQ(host_names(root), std::vector<std::string>{"from"});
    EXPECT_EQ(sys_write(temp.handle, "data", 4), 4);
    FileId placed;
    ASSERT_EQ(sys_place_temp(temp, placed), 0);
    umask(before);
    sys_close(from);
    struct stat st;
    ASSERT_EQ(stat(host("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.copy);
    EXPECT_EQ(placed, (FileId{st.st_dev, st.st_ino}));
    EXPECT_EQ(read_file("copy"), "data");
    chmod(host("from").c_str(), 0600);
    ASSERT_EQ(unlink(host("copy").c_str()), 0);
  }
  EXPECT_EQ(sys_close_dir(dir), 0);
}

// What a new file may never take the place of: a link, a fifo, a directory, a read-only
// file; and a directory is never made through a link, nor a link opened by its handle.
TEST_F(PosixPlatformTest, LinksAreNeitherWrittenThroughNorReplacedNorFollowed) {
  make_dir("d");
  make_dir("outside");
  make_file("outside/target", "keep");
  ASSERT_EQ(symlink("../outside/target", host("d/file-link").c_str()), 0);
  ASSERT_EQ(symlink("../outside", host("d/dir-link").c_str()), 0);
  ASSERT_EQ(mkfifo(host("d/pipe").c_str(), 0644), 0);
  make_dir("d/sub");
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {
      {"file-link", ERR_LOOP}, {"dir-link", ERR_LOOP}, {"pipe", ERR_NOTREG}, {"sub", ERR_ACCES}};
  int d = sys_open_dir(BY_PATH, "c:\\d");
  ASSERT_GE(d, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile temp;
    ASSERT_GE(sys_create_temp(d, c.name, -1, temp), 0);
    EXPECT_EQ(sys_take_place_of(temp), -1);
    EXPECT_EQ(sys_error, c.error);
    sys_discard_temp(temp);
  }
  EXPECT_EQ(sys_open(d, "file-link"), -1);
  EXPECT_EQ(sys_error, ERR_LOOP);
  EXPECT_EQ(sys_mkdir(d, "dir-link"), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(sys_open_dir(d, "dir-link"), -1);
  EXPECT_EQ(sys_error, ERR_NOTDIR);
  EXPECT_EQ(sys_close_dir(d), 0);
  // A path the user typed may pass through a link.
  EXPECT_EQ(get_text("c:\\d\\file-link"), "keep");
  EXPECT_EQ(host_names(host("outside")), std::vector<std::string>{"target"});
  EXPECT_EQ(host_names(host("d")),
            (std::vector<std::string>{"dir-link", "file-link", "pipe", "sub"}));
}

// A link is copied as a link: new, or over a plain file the user agreed to replace, with
// its own time kept when asked; never over a link.
TEST_F(PosixPlatformTest, ALinkIsCopiedAsALink) {
  make_dir("src");
  make_dir("dst");
  make_file("secret", "secret");
  ASSERT_EQ(symlink("../secret", host("src/link").c_str()), 0);
  timespec times[2] = {{0, UTIME_OMIT}, {644508301, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, host("src/link").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  make_file("dst/old", "old");
  ASSERT_EQ(symlink("elsewhere", host("dst/other").c_str()), 0);
  int src = sys_open_dir(BY_PATH, "c:\\src");
  int dst = sys_open_dir(BY_PATH, "c:\\dst");
  FileId placed;
  EXPECT_EQ(sys_copy_link(src, "link", dst, "new", false, true, placed), 0);
  EXPECT_EQ(sys_copy_link(src, "link", dst, "old", false, false, placed), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(sys_copy_link(src, "link", dst, "old", true, false, placed), 0);
  EXPECT_EQ(sys_copy_link(src, "link", dst, "other", true, false, placed), -1);
  EXPECT_EQ(sys_error, ERR_LOOP);
  sys_close_dir(src);
  sys_close_dir(dst);
  char target[64];
  for (const char* name : {"dst/new", "dst/old"}) {
    SCOPED_TRACE(name);
    ssize_t n = readlink(host(name).c_str(), target, sizeof target);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(target, static_cast<std::size_t>(n)), "../secret");
  }
  struct stat st;
  ASSERT_EQ(lstat(host("dst/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 644508301);
  ASSERT_EQ(lstat(host("dst/old").c_str(), &st), 0);
  EXPECT_EQ(placed, (FileId{st.st_dev, st.st_ino}));
  EXPECT_EQ(host_names(host("dst")), (std::vector<std::string>{"new", "old", "other"}));
  EXPECT_EQ(read_file("secret"), "secret");
}

// Only a run's own temporary files (a temporary file's name and the mark) are never
// shown; those whose run has ended (their lock is free) are removed when a read asks for
// it, the live ones never. A user's file or link that has such a name without the mark is
// shown and kept like any other.
TEST_F(PosixPlatformTest, TempFilesOfEndedRunsAreHiddenAndRemovedWhenAsked) {
  struct Case {
    const char* name;
    bool marked;
    bool locked;  // by a live run
    bool shown;
    bool kept;
  };
  const Case cases[] = {
      {"~pw1-1.tmp", true, false, false, false},  // left by a run that ended
      {"~pw2-7.tmp", true, true, false, true},    // a live run's
      {"~pw99999-1.tmp", false, false, true, true},
      {"~pw-1.tmp", true, false, true, true},  // marked, but no temporary file's name
      {"~pw1-1.tmp.txt", false, false, true, true},
      {"keep", false, false, true, true},
  };
  make_dir("d");
  std::vector<int> live;
  for (const Case& c : cases) {
    std::string path = host(std::string("d/") + c.name);
    make_file(std::string("d/") + c.name);
    if (c.marked) {
      ASSERT_EQ(setxattr(path.c_str(), posix::kTempMark, "", 0, 0), 0) << c.name;
    }
    if (c.locked) {
      live.push_back(::open(path.c_str(), O_RDONLY));
      ASSERT_EQ(flock(live.back(), LOCK_EX), 0);
    }
  }
  // A link holds no mark: one with such a name is a user's.
  ASSERT_EQ(symlink("keep", host("d/~pw99998-1.tmp").c_str()), 0);
  std::vector<std::string> shown = {"~pw99998-1.tmp"}, kept = {"~pw99998-1.tmp"};
  for (const Case& c : cases) {
    if (c.shown) shown.emplace_back(c.name);
    if (c.kept) kept.emplace_back(c.name);
  }
  std::sort(shown.begin(), shown.end());
  std::sort(kept.begin(), kept.end());
  int d = sys_open_dir(BY_PATH, "c:\\d");
  DirListing listing;
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear);
    FindWanted wanted;
    wanted.clear_left_temps = clear;
    ASSERT_EQ(read_whole_dir(d, wanted, listing), 0);
    std::vector<std::string> names;
    for (const DirRecord& rec : listing.records) names.emplace_back(listing.name(rec));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, shown);
    // A search, by pattern and by the exact name, agrees.
    names.clear();
    FindRecord rec;
    for (int found = sys_find_first("c:\\d\\*.*", FIND_ALL, rec); found == 0;
         found = sys_find_next(rec)) {
      if (rec.name != "." && rec.name != "..") names.push_back(rec.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, shown);
    for (const Case& c : cases) {
      EXPECT_EQ(sys_find_first(std::string("c:\\d\\") + c.name, FIND_ALL, rec) == 0, c.shown)
          << c.name;
    }
    rec.state.reset();
  }
  EXPECT_EQ(sys_close_dir(d), 0);
  EXPECT_EQ(host_names(host("d")), kept);
  for (int fd : live) ::close(fd);
}

TEST(DosStamps, PackAndClampLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  DosTime t;
  DosDate d;
  pack_host_time(644508300, t, d);  // 1990-06-04 14:05:00 UTC
  EXPECT_EQ(d, pack_date(1990, 6, 4));
  EXPECT_EQ(t, pack_time(14, 5, 0));
  pack_host_time(0, t, d);
  EXPECT_EQ(d, pack_date(1980, 1, 1));
  EXPECT_EQ(t, 0);
  pack_host_time(4354819200LL, t, d);  // 2108
  EXPECT_EQ(d, pack_date(2107, 12, 31));
  EXPECT_EQ(t, pack_time(23, 59, 58));
  EXPECT_EQ(unpack_host_time(pack_time(14, 5, 0), pack_date(1990, 6, 4)), 644508300);
}

}  // namespace
