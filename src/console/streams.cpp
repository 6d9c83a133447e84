#include "console/streams.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;

std::string out_buffer;
bool out_line_mode = false;

void flush_hook() { out_flush(); }

void put(int stream, std::string_view text) {
  if (sys_put_stream(stream, text.data(), text.size()) != 0) {
    // The reader has gone: the run ends quietly.
    out_buffer.clear();
    sys_exit(1);
  }
}

}  // namespace

std::string format_va(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void streams_start() {
  out_buffer.clear();
  out_buffer.reserve(kBlock);
  out_line_mode = sys_is_terminal(1);
  sys_set_flush_hook(flush_hook);
}

void out_flush() {
  if (out_buffer.empty()) return;
  std::string pending;
  pending.swap(out_buffer);
  put(1, pending);
  pending.clear();
  out_buffer.swap(pending);
}

void out_write(std::string_view text) {
  out_buffer.append(text);
  if (out_buffer.size() >= kBlock ||
      (out_line_mode && text.find('\n') != std::string_view::npos)) {
    out_flush();
  }
}

void out_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  out_write(text);
}

void err_write(std::string_view text) {
  out_flush();
  put(2, text);
}

void err_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  err_write(text);
}
