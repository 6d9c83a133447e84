#include "console/messages.h"

#include <atomic>
#include <cstdarg>
#include <string>

#include "console/streams.h"
#include "platform/platform.h"

namespace {

// Set by every report of a failure; read when the run ends.
std::atomic<bool> failure_reported{false};

// The last message of a run ends with its own line end, never with an empty line: a
// text that ends in a newline, or its error line, takes none more.
[[noreturn]] void fatal(const std::string& text) {
  std::string message = program_name() + ": " + text;
  if (sys_error != 0) message += error_line_text("    ");
  if (message.back() != '\n') message += '\n';
  err_write(message);
  end_run(1);
}

}  // namespace

void msg_failure() { failure_reported.store(true, std::memory_order_relaxed); }

void messages_start() { failure_reported.store(false, std::memory_order_relaxed); }

bool run_failed() { return failure_reported.load(std::memory_order_relaxed) || out_write_failed(); }

void msg_error_line(const char* text) {
  msg_failure();
  err_write(error_line_text(text));
}

std::string error_line_text(std::string_view text) {
  std::string line(text);
  line += ": ";
  line += sys_error_text(sys_error);
  line += '\n';
  return line;
}

void msg_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  fatal(text);
}

void msg_usage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  sys_error = 0;
  fatal(text);
}

std::string warn_text(std::string_view text) {
  std::string all = program_name();
  all += ": - ";
  all += text;
  if (sys_error != 0) all += error_line_text("    ");
  all += '\n';
  return all;
}

void msg_warn(const char* format, ...) {
  msg_failure();
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  err_write(warn_text(text));
}

void msg_report(const char* format, ...) {
  msg_failure();
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  err_write("    ");
  out_write(text);
  out_write("\n");
  if (sys_error != 0) {
    msg_error_line("      ");
    out_write("\n");
  }
}

void msg_error(const char* format, ...) {
  msg_failure();
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  err_write(program_name() + ": " + text + '\n');
}

int msg_confirm(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string question = format_va(format, args);
  va_end(args);
  for (;;) {
    err_printf("    %s('Y', 'N' or A)bort)? ", question.c_str());
    int key = sys_read_key();
    // Answers from a pipe or a file come a line each (yes | ...): the line ends between
    // them are no answers. On a terminal every key counts.
    while ((key == '\n' || key == '\r') && !sys_is_terminal(0)) key = sys_read_key();
    if (key < 0) {
      // A question that cannot be answered ends the run as Abort does.
      err_printf("\n%s: no answer: end of input\n", program_name().c_str());
      end_run(1);
    }
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key == 'A') end_run(1);
    if (key == 'Y' || key == 'N') {
      err_printf("%c\n", key);
      return key == 'Y' ? 1 : 0;
    }
    err_write(std::string(1, static_cast<char>(key)) + " is invalid.\n \a");
  }
}
