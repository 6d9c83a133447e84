// The POSIX host held to the platform's contract, over a real temporary folder: drives C
// and D are its folders c and d, C current at its root. New files read as archive (none
// stored); commands run through /bin/sh, and see host paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/platform_contract.h"
#include "platform/posix/host.h"

namespace {

// The text of a host file.
std::string host_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct PosixHost {
  std::string folder;  // the host folder that holds the drives
  std::string root = "C:\\";
  std::string other_drive = "D:\\";
  char missing_drive = 'Q';
  std::uint8_t kept(bool, std::uint8_t attr) const { return attr; }
  std::uint8_t new_file_attr = ATTR_ARCHIVE;

  void set_up() {
    char templ[] = "/tmp/pathwren-contract-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    folder = templ;
    ASSERT_EQ(::mkdir((folder + "/c").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/d").c_str(), 0755), 0);
    setenv("PATHWREN_DRIVE_C", (folder + "/c").c_str(), 1);
    setenv("PATHWREN_DRIVE_D", (folder + "/d").c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    unsetenv("COMSPEC");
    ASSERT_EQ(::chdir((folder + "/c").c_str()), 0);
    std::string problem;
    sys_use(host_platform(problem));
    ASSERT_EQ(problem, "");
  }
  void tear_down() {
    ASSERT_EQ(::chdir("/"), 0);
    ASSERT_EQ(std::system(("chmod -R u+w " + folder + " && rm -rf " + folder).c_str()), 0);
    unsetenv("PATHWREN_DRIVE_C");
    unsetenv("PATHWREN_DRIVE_D");
    unsetenv("COMSPEC");
  }
  // The host path in its real case, with '/' separators.
  std::string command_path_of(const std::string& rel) const {
    std::string path = folder + "/c/" + rel;
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return path;
  }
  std::string command_ending_with(int status) { return "exit " + std::to_string(status); }
  void remove_interpreter() { setenv("COMSPEC", (folder + "/no-such-shell").c_str(), 1); }
  // Standard input from a pipe that holds `input`, read by a platform that has read
  // nothing yet; standard output and error into files.
  void with_console(const std::string& input, const std::function<void()>& body, std::string& out,
                    std::string& err) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    std::string out_path = folder + "/stdout", err_path = folder + "/stderr";
    int out_fd = ::open(out_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    int err_fd = ::open(err_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(out_fd, 0);
    ASSERT_GE(err_fd, 0);
    std::fflush(stdout);
    std::fflush(stderr);
    int saved[3] = {dup(0), dup(1), dup(2)};
    dup2(fds[0], 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    posix::PosixPlatform fresh;
    Platform* before = sys_platform();
    sys_use(&fresh);
    body();
    sys_use(before);
    for (int fd = 0; fd < 3; ++fd) {
      dup2(saved[fd], fd);
      close(saved[fd]);
    }
    close(fds[0]);
    close(out_fd);
    close(err_fd);
    out = host_text(out_path);
    err = host_text(err_path);
  }
  void expect_exit(int status, const std::string& err) {
    EXPECT_EXIT(sys_exit(status), ::testing::ExitedWithCode(status), err);
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(PosixHost, PlatformContract, PosixHost);

}  // namespace
