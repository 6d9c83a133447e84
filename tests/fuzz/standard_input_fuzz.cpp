// Fuzz target: the POSIX platform's reader of standard input (read_line, read_key), on
// the input's bytes as a file on standard input. The first byte chooses the line limit
// and how often a keystroke is read between lines; the rest is standard input. Every
// line must be what this test's own reading gives: a line ends at a line feed, a carriage
// return, or a carriage return and the line feed after it (also across the reader's
// blocks); a line longer than the limit gives its first `limit` bytes and leaves the rest
// for the next call; the end of input gives -1. The in-memory machine must read the same
// lines (its keystrokes are queued apart, so only when no key is read).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/posix/host.h"
#include "testing/memory_machine.h"

namespace {

// The same input read as this test reads the rule.
struct Reference {
  std::string text;
  std::size_t pos = 0;

  int read_line(std::string& line, std::size_t limit) {
    line.clear();
    if (pos >= text.size()) return -1;
    // A look as far as the limit and one byte more tells a long line.
    std::size_t end = pos;
    while (end < text.size() && end - pos <= limit && text[end] != '\r' && text[end] != '\n') ++end;
    if (end - pos > limit) {
      line = text.substr(pos, limit);
      pos += limit;
      return 1;
    }
    line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size()) {
      if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      ++pos;
    }
    return 0;
  }
  int read_key() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::size_t kLimits[] = {1, 2, 3, 4, 77, 4095, 4096, 4097, 32768};
  std::size_t limit = kLimits[data[0] % 9];
  unsigned key_every = data[0] / 9 % 4;  // 0: no keystrokes
  Reference ref{std::string(reinterpret_cast<const char*>(data + 1), size - 1)};
  // Tiny limits on long inputs only take time: every call looks through a block.
  if (ref.text.size() > 8192 && limit < 4095) limit = 4095;

  static int saved_stdin = dup(0);
  int fd = memfd_create("stdin", 0);
  if (fd < 0) return 0;
  if (write(fd, ref.text.data(), ref.text.size()) != static_cast<ssize_t>(ref.text.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return 0;
  }
  dup2(fd, 0);
  close(fd);

  posix::PosixPlatform host;
  MemoryMachine memory;
  memory.stdin_text = ref.text;
  Reference again{ref.text};
  std::string got, in_memory, want;
  for (unsigned call = 1;; ++call) {
    auto d = [&] {
      return "limit " + std::to_string(limit) + ", call " + std::to_string(call) + ", input [" +
             fuzz_shown(ref.text.substr(0, 300)) + "]";
    };
    if (key_every != 0 && call % key_every == 0) {
      int expected = ref.read_key();
      FUZZ_CHECK(host.read_key() == expected, d() + " (key)");
      if (expected < 0) break;
      continue;
    }
    int expected = ref.read_line(want, limit);
    int result = host.read_line(got, limit);
    // At the end of input the line holds nothing that counts.
    FUZZ_CHECK(result == expected && (expected < 0 || got == want),
               d() + " gave " + std::to_string(result) + " [" + fuzz_shown(got.substr(0, 100)) +
                   "], expected " + std::to_string(expected) + " [" +
                   fuzz_shown(want.substr(0, 100)) + "]");
    if (key_every == 0 && ref.text.size() <= 8192) {  // the machine seeks each line end anew
      int memory_result = memory.read_line(in_memory, limit);
      FUZZ_CHECK(
          memory_result == again.read_line(want, limit) && (memory_result < 0 || in_memory == want),
          d() + " (in memory)");
    }
    if (expected < 0) break;
  }
  dup2(saved_stdin, 0);
  return 0;
}
