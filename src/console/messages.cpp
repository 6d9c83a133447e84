#include "console/messages.h"

#include <atomic>
#include <cstdarg>
#include <string>
#include <utility>

#include "console/shown.h"
#include "console/streams.h"
#include "platform/platform.h"

namespace {

// Set by every report of a failure; read when the run ends.
std::atomic<bool> failure_reported{false};

// The prefix, the text, its error line and a newline; with `one_line_end`, no newline
// more after a text or error line that ends with one.
[[noreturn]] void fatal(const std::string& text, bool one_line_end) {
  std::string message = program_name() + ": " + text;
  if (sys_error != 0) message += error_line_text("    ");
  if (!one_line_end || message.back() != '\n') message += '\n';
  err_write(message);
  end_run(1);
}

// "NAME: ", the text and a newline on standard error.
void prefixed_line(const char* format, va_list args) {
  err_write(program_name() + ": " + format_shown_va(format, args) + '\n');
}

}  // namespace

namespace {
// Per thread: only the walking thread copies and moves one file at a time.
thread_local std::string under_way;
}  // namespace

UnderWay::UnderWay(std::string what) : before_(std::move(under_way)) {
  under_way = std::move(what);
}
UnderWay::~UnderWay() { under_way = std::move(before_); }

void msg_interrupted() {
  if (under_way.empty()) return;
  err_erase_transient();
  err_write("    Interrupted: " + under_way + "\n");
}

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
  std::string text = format_shown_va(format, args);
  va_end(args);
  fatal(text, false);
}

void msg_stop(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_shown_va(format, args);
  va_end(args);
  fatal(text, true);
}

void msg_usage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_shown_va(format, args);
  va_end(args);
  sys_error = 0;
  fatal(text, false);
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
  std::string text = format_shown_va(format, args);
  va_end(args);
  err_write(warn_text(text));
}

void msg_report(const char* format, ...) {
  msg_failure();
  va_list args;
  va_start(args, format);
  std::string text = format_shown_va(format, args);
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
  prefixed_line(format, args);
  va_end(args);
}

void msg_note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  prefixed_line(format, args);
  va_end(args);
}

void msg_input_failed() {
  int reason = sys_error;
  sys_error = 0;
  msg_fatal("Cannot read standard input: %s", sys_error_text(reason));
}

int msg_confirm(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string question = format_shown_va(format, args);
  va_end(args);
  // Keys that are no answer, from a stream that is no terminal, end the question after
  // this many in a row: such a stream (/dev/zero) may never give another.
  constexpr int kInvalidMost = 100;
  bool terminal = sys_is_terminal(0);
  for (int invalid = 0;;) {
    err_printf("    %s('Y', 'N' or A)bort)? ", question.c_str());
    int key = sys_read_key();
    // Answers from a pipe or a file come a line each (yes | ...): the line ends between
    // them are no answers, and a stream of nothing else (yes '') ends the question as
    // invalid keys do; CR LF is one line end. On a terminal every key counts.
    for (int empty = 0, last = 0; (key == '\n' || key == '\r') && !terminal;) {
      if (!(last == '\r' && key == '\n') && ++empty == kInvalidMost) {
        err_write("\n");
        err_printf("%s: no answer: %d empty lines in a row\n", program_name().c_str(),
                   kInvalidMost);
        sys_exit(1);
      }
      last = key;
      key = sys_read_key();
    }
    if (key < 0) {
      err_write("\n");
      if (sys_error != 0) msg_input_failed();
      // A question that cannot be answered ends the run as Abort does.
      err_printf("%s: no answer: end of input\n", program_name().c_str());
      end_run(1);
    }
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key == 'A') end_run(1);
    if (key == 'Y' || key == 'N') {
      err_printf("%c\n", key);
      return key == 'Y' ? 1 : 0;
    }
    err_write(shown_text(std::string(1, static_cast<char>(key))) + " is invalid.\n");
    if (!terminal && ++invalid == kInvalidMost) {
      err_printf("%s: no answer: %d invalid keys in a row\n", program_name().c_str(), kInvalidMost);
      end_run(1);
    }
    err_write(" \a");
  }
}
