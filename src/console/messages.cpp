#include "console/messages.h"

#include <cstdarg>
#include <string>

#include "console/streams.h"
#include "platform/platform.h"

void msg_error_line(const char* text) { err_write(error_line_text(text)); }

std::string error_line_text(std::string_view text) {
  std::string line(text);
  line += ": ";
  line += sys_error_text(sys_error);
  line += '\n';
  return line;
}

namespace {

[[noreturn]] void fatal(const std::string& text) {
  err_printf("%s: %s", program_name().c_str(), text.c_str());
  if (sys_error != 0) msg_error_line("    ");
  err_write("\n");
  sys_exit(1);
}

}  // namespace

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
  if (sys_error != 0) {
    all += "    : ";
    all += sys_error_text(sys_error);
    all += '\n';
  }
  all += '\n';
  return all;
}

void msg_warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  err_write(warn_text(text));
}

void msg_report(const char* format, ...) {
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

int msg_confirm(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string question = format_va(format, args);
  va_end(args);
  for (;;) {
    err_printf("    %s('Y', 'N' or A)bort)? ", question.c_str());
    int key = sys_read_key();
    if (key < 0) {
      // A question that cannot be answered ends the run as Abort does.
      err_printf("\n%s: no answer: end of input\n", program_name().c_str());
      sys_exit(1);
    }
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key == 'A') sys_exit(1);
    if (key == 'Y' || key == 'N') {
      err_printf("%c\n", key);
      return key == 'Y' ? 1 : 0;
    }
    err_write(std::string(1, static_cast<char>(key)) + " is invalid.\n \a");
  }
}
