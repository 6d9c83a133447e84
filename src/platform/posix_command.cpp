// The command interpreter.
#include "platform/posix_platform.h"

#include <sys/wait.h>
#include <unistd.h>

namespace posix {

std::string PosixPlatform::command_path(const std::string& path) {
  std::string host;
  if (resolve(path, host) != 0) return path;
  return host;
}

int PosixPlatform::run_command(const std::string& line) {
  const char* comspec = std::getenv("COMSPEC");
  std::string shell = comspec != nullptr && comspec[0] != '\0' ? comspec : "/bin/sh";
  // The result tells only that a child was started and waited for: its exit status stays in
  // `status`.
  pid_t pid = fork();
  if (pid < 0) return fail_errno();
  if (pid == 0) {
    execl(shell.c_str(), shell.c_str(), "-c", line.c_str(), static_cast<char*>(nullptr));
    // Not exit(): that would flush the parent's copied stdio buffers and run its exit handlers a
    // second time.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sys_error = ERR_NONE;
  return 0;
}


}  // namespace posix
