#include "console/streams.h"

#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;

std::string out_buffer;
bool out_line_mode = false;
bool out_failed = false;
std::string name_of_program;

// What the walking thread wrote while held, in order: text for standard output (1) or
// standard error (2), and marks (0) where text of others goes when it is released.
struct HeldPiece {
  int stream;
  std::string text;
};
std::vector<HeldPiece> held;
bool holding = false;
void (*settle_hook)() = nullptr;

// Keeps text for the stream, after what is held already.
void hold(int stream, std::string_view text) {
  if (!held.empty() && held.back().stream == stream) {
    held.back().text.append(text);
  } else {
    held.push_back(HeldPiece{stream, std::string(text)});
  }
}

void flush_hook() {
  if (settle_hook != nullptr) settle_hook();
  out_flush();
}

void put(int stream, std::string_view text) {
  int result = sys_put_stream(stream, text.data(), text.size());
  // Failures to write standard error are ignored: there is nowhere left to tell them.
  if (result == 0 || stream != 1) return;
  if (result < 0) {
    // The reader has gone: the run ends quietly.
    out_buffer.clear();
    sys_exit(1);
  }
  // Any other failure (a full disk) is told once, when it happens, so a truncated
  // output never passes for a complete one; the run goes on.
  if (out_failed) return;
  out_failed = true;
  std::string message = name_of_program + ": Cannot write standard output: ";
  message += sys_error_text(result);
  message += '\n';
  sys_put_stream(2, message.data(), message.size());
}

}  // namespace

void append_va(std::string& dest, const char* format, va_list args) {
  // Formatted straight into the destination's storage: no temporary text.
  constexpr std::size_t kRoom = 256;
  std::size_t old = dest.size();
  va_list copy;
  va_copy(copy, args);
  dest.resize(old + kRoom);
  int n = std::vsnprintf(&dest[old], kRoom + 1, format, copy);
  va_end(copy);
  if (n < 0) n = 0;
  if (static_cast<std::size_t>(n) > kRoom) {
    dest.resize(old + static_cast<std::size_t>(n));
    std::vsnprintf(&dest[old], static_cast<std::size_t>(n) + 1, format, args);
  }
  dest.resize(old + static_cast<std::size_t>(n));
}

std::string format_va(const char* format, va_list args) {
  std::string text;
  append_va(text, format, args);
  return text;
}

void streams_start() {
  out_failed = false;
  out_buffer.clear();
  out_buffer.reserve(kBlock);
  out_line_mode = sys_is_terminal(1);
  sys_set_flush_hook(flush_hook);
}

void set_program_name(std::string_view name) { name_of_program.assign(name); }
const std::string& program_name() { return name_of_program; }

bool out_write_failed() { return out_failed; }

void out_flush() {
  if (out_buffer.empty()) return;
  std::string pending;
  pending.swap(out_buffer);
  put(1, pending);
  pending.clear();
  out_buffer.swap(pending);
}

// Flushes a full block, or a finished line on a terminal, after text was appended at `from`.
static void after_append(std::size_t from) {
  if (out_buffer.size() >= kBlock ||
      (out_line_mode && out_buffer.find('\n', from) != std::string::npos)) {
    out_flush();
  }
}

// Flushes the buffer when `size` more bytes would not fit in its block, so that it never
// grows past one.
static void make_room(std::size_t size) {
  if (out_buffer.size() + size > kBlock) out_flush();
}

void out_write(std::string_view text) {
  if (holding) {
    hold(1, text);
    return;
  }
  make_room(text.size());
  std::size_t from = out_buffer.size();
  out_buffer.append(text);
  after_append(from);
}

void out_line(std::string_view head, std::string_view text) {
  if (holding) {
    hold(1, head);
    hold(1, text);
    hold(1, "\n");
    return;
  }
  make_room(head.size() + text.size() + 1);
  out_buffer.append(head);
  out_buffer.append(text);
  out_buffer.push_back('\n');
  if (out_buffer.size() >= kBlock || out_line_mode) out_flush();
}

void out_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (holding) {
    hold(1, format_va(format, args));
    va_end(args);
    return;
  }
  std::size_t from = out_buffer.size();
  append_va(out_buffer, format, args);
  va_end(args);
  after_append(from);
}

void err_write(std::string_view text) {
  if (holding) {
    hold(2, text);
    return;
  }
  out_flush();
  put(2, text);
}

void out_hold_mark() {
  holding = true;
  held.push_back(HeldPiece{0, std::string()});
}

void out_release(const std::function<void(std::size_t)>& at_mark) {
  holding = false;
  std::vector<HeldPiece> pieces;
  pieces.swap(held);
  std::size_t mark = 0;
  for (const HeldPiece& piece : pieces) {
    if (piece.stream == 0) {
      at_mark(mark++);
    } else if (piece.stream == 1) {
      out_write(piece.text);
    } else {
      err_write(piece.text);
    }
  }
}

void out_set_settle(void (*settle)()) { settle_hook = settle; }

void err_write_transient(std::string_view text) { put(2, text); }

void err_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  err_write(text);
}
