// The command interpreter: `COMSPEC`, or /bin/sh, run as `interpreter -c line`.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "dos/search_pattern.h"
#include "platform/posix/host.h"

extern char** environ;

namespace posix {

std::string PosixPlatform::command_path(int dir, const std::string& name,
                                        const std::string& dos_path) {
  if (dir != BY_PATH) {
    // The directory the handle is open on, where it is now.
    char target[PATH_MAX];
    std::string link = fd_path(dir);
    link.pop_back();
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
      std::string host(target, static_cast<std::size_t>(n));
      if (host.back() != '/') host += '/';
      return host + name;
    }
  }
  const std::string& path = dir != BY_PATH ? dos_path : name;
  std::string host;
  DosPath dp;
  if (resolve(path, host, &dp) != 0) return path;
  if (dp.parts.empty() || has_wildcards(dp.parts.back())) return host;
  int fd;
  std::string host_name;
  if (open_parent(path, fd, host_name) != 0) return host;
  ::close(fd);
  return host.substr(0, host.rfind('/') + 1) + host_name;
}

int PosixPlatform::run_command(const std::string& line, int& status) {
  take_interruption();
  const char* comspec = std::getenv("COMSPEC");
  std::string shell = comspec != nullptr && comspec[0] != '\0' ? comspec : "/bin/sh";
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The command starts as from a shell: every signal handled by default, none blocked,
  // whatever this program ignores itself (a closed pipe).
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const char* args[] = {shell.c_str(), "-c", line.c_str(), nullptr};
  pid_t pid;
  int started =
      posix_spawn(&pid, shell.c_str(), nullptr, &attr, const_cast<char* const*>(args), environ);
  posix_spawnattr_destroy(&attr);
  if (started != 0) {
    errno = started;
    return fail_errno();
  }
  int wait_status = 0;
  bool handed = false;
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return fail_errno();
    // An interruption reaches the command too, and the run waits for it to end. The
    // terminal sends its own to the command already.
    bool from_process = false;
    int signo = pending_interruption(&from_process);
    if (signo != 0 && !handed) {
      if (from_process) kill(pid, signo);
      handed = true;
    }
  }
  status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  take_interruption();
  sys_error = ERR_NONE;
  return 0;
}

}  // namespace posix
