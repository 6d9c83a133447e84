// Keys, the standard streams, lines of standard input, devices and free memory.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <ctime>

#include "dos/input_lines.h"
#include "platform/posix/host.h"

namespace posix {

namespace {

// The terminal's settings while a key is read without echo, restored afterwards and
// by the handler when the program is interrupted meanwhile.
termios saved_terminal;
volatile sig_atomic_t terminal_raw = 0;

}  // namespace

void restore_terminal() {
  if (terminal_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_raw = 0;
  }
}

namespace {

// The temporary files that an interruption removes, each by its directory's descriptor
// and its name. A slot is free (0), being filled (1) or in use (2); the handler reads only
// slots in use, so no signal needs holding back while they change.
constexpr int kTempSlots = 64;
struct TempSlot {
  std::atomic<int> state{0};
  int dir_fd = -1;
  char name[48] = {};
};
TempSlot unfinished_temps[kTempSlots];

// The signals that end the run in order: the first is taken by the walk at its next step
// (so that what the run has done is written out), a second at once. One that comes within a second
// of the first is the same request sent twice
// (`timeout` signals the process and then its group; a service manager may send SIGHUP
// right after SIGTERM), not a user who insists.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr long long kRepeatMs = 1000;
volatile sig_atomic_t pending_signal = 0;
std::atomic<long long> pending_since_ms{0};
volatile sig_atomic_t pending_from_process = 0;  // sent by a process, not by the terminal
volatile sig_atomic_t handed_on = 0;             // a thread's signal handed to the walking one
pthread_t walking_thread;

void remove_unfinished_temps() {
  for (TempSlot& slot : unfinished_temps) {
    if (slot.state.load(std::memory_order_acquire) == 2) unlinkat(slot.dir_fd, slot.name, 0);
  }
}

[[noreturn]] void end_by(int signo) {
  signal(signo, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signo);
  _exit(128 + signo);
}

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // safe in a signal handler
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void on_interrupt(int signo, siginfo_t* info, void*) {
  bool walking = pthread_equal(pthread_self(), walking_thread) != 0;
  if (walking && handed_on) {
    // The signal a thread handed on: it only wakes the walking thread from its wait.
    handed_on = 0;
    return;
  }
  if (pending_signal != 0) {
    if (monotonic_ms() - pending_since_ms.load() < kRepeatMs) return;
    // A second one: the run ends at once.
    restore_terminal();
    remove_unfinished_temps();
    end_by(signo);
  }
  pending_since_ms.store(monotonic_ms());
  pending_signal = signo;
  pending_from_process = info != nullptr && info->si_code <= 0 ? 1 : 0;
  if (!walking) {
    handed_on = 1;
    pthread_kill(walking_thread, signo);
  }
}

}  // namespace

void install_interrupt_handlers() {
  walking_thread = pthread_self();
  struct sigaction action {};
  action.sa_sigaction = on_interrupt;
  action.sa_flags = SA_SIGINFO;  // and no SA_RESTART: a wait is cut short
  for (int signo : kInterruptions) {
    struct sigaction old;
    // A signal that the program's parent chose to ignore stays ignored.
    if (sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signo, &action, nullptr);
  }
  // Past the file-size limit a write fails with its reason and the run goes on.
  signal(SIGXFSZ, SIG_IGN);
}

int pending_interruption(bool* from_process) {
  if (from_process != nullptr) *from_process = pending_from_process != 0;
  return pending_signal;
}

bool interrupted() { return pending_signal != 0; }

void end_interrupted() {
  int signo = pending_signal;
  restore_terminal();
  remove_unfinished_temps();
  end_by(signo != 0 ? signo : SIGINT);
}

void take_interruption() {
  if (pending_signal != 0) end_interrupted();
}

int note_unfinished_temp(int dir_fd, const char* name) {
  std::size_t length = std::strlen(name);
  if (length >= sizeof TempSlot::name) return -1;
  for (int k = 0; k < kTempSlots; ++k) {
    TempSlot& slot = unfinished_temps[k];
    int expected = 0;
    if (!slot.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
    slot.dir_fd = dir_fd;
    std::memcpy(slot.name, name, length + 1);
    slot.state.store(2, std::memory_order_release);
    return k;
  }
  return -1;
}

void forget_unfinished_temp(int slot) {
  if (slot >= 0 && slot < kTempSlots) {
    unfinished_temps[slot].state.store(0, std::memory_order_release);
  }
}

std::uint32_t PosixPlatform::free_memory() {
  // Read at most once a second: a copy of many small files asks before each of them.
  static std::uint32_t last_value = 0;
  static timespec last_read{};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (last_read.tv_sec != 0 && now.tv_sec - last_read.tv_sec < 1) return last_value;
  last_read = now;
  last_value = read_free_memory();
  return last_value;
}

std::uint32_t PosixPlatform::read_free_memory() {
  unsigned long long kib = 0;
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
    }
    std::fclose(f);
  }
  unsigned long long bytes = kib * 1024ULL;
  if (kib == 0) {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    bytes = pages > 0 && page > 0 ? static_cast<unsigned long long>(pages) * page : 0;
  }
  return bytes > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

void hold_closed_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // A descriptor of no use (O_PATH) keeps the place: reading or writing it fails with
    // EBADF, as on the closed stream, and it is closed again for a command.
    int held = ::open("/dev/null", O_PATH | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      dup3(held, fd, O_CLOEXEC);
      ::close(held);
    }
  }
}

namespace {

// Reads from standard input as read() does, waiting while a non-blocking one has
// nothing yet; an interruption meanwhile is taken.
ssize_t read_input(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) {
      take_interruption();
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      if (poll(&ready, 1, -1) < 0 && errno == EINTR) take_interruption();
    } else {
      return -1;
    }
  }
}

// True when standard input holds a descriptor that was closed when the program began.
bool input_closed() {
  int flags = fcntl(STDIN_FILENO, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

}  // namespace

int PosixPlatform::fill_input() {
  if (input_end_) return -1;
  char block[4096];
  ssize_t n = read_input(block, sizeof block);
  if (n > 0) {
    input_.erase(0, input_pos_);
    input_pos_ = 0;
    input_.append(block, static_cast<std::size_t>(n));
    return 0;
  }
  input_end_ = true;
  input_error_ = n < 0 ? map_errno(errno) : ERR_NONE;
  return -1;
}

int PosixPlatform::read_key() {
  take_interruption();
  if (input_pos_ < input_.size()) return static_cast<unsigned char>(input_[input_pos_++]);
  if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
    termios raw = saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    unsigned char key = 0;
    ssize_t n = read_input(&key, 1);
    restore_terminal();
    if (n == 1) return key;
    return n < 0 ? fail_errno() : fail(ERR_NONE);
  }
  if (fill_input() != 0) return fail(input_error_);
  return static_cast<unsigned char>(input_[input_pos_++]);
}

bool PosixPlatform::is_device(int handle) {
  if (handle == STDIN_FILENO && input_closed()) return false;
  struct stat st;
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

int PosixPlatform::put_stream(int stream, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(stream, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return -1;
    // A write that takes nothing and gives no reason would never end.
    return n < 0 ? map_errno(errno) : ERR_IO;
  }
  return 0;
}

int PosixPlatform::read_line(std::string& line, std::size_t limit) {
  take_interruption();
  int got = take_input_line(input_, input_pos_, line, limit, [this] { return fill_input(); });
  sys_error = got < 0 ? input_error_ : ERR_NONE;
  return got;
}

}  // namespace posix
