// The one way in which errors, warnings, failed operations and questions reach the
// user. Each routine that reports a failure adds the platform's text for sys_error
// when it is set, so sys_error must describe the failure being reported: every
// platform operation sets it (0 on success), and command-line errors, which are no
// platform failures, go through msg_usage, which clears it.
#pragma once

#include <string>
#include <string_view>

// Standard error: the text, ": ", the platform's text for sys_error and a newline.
void msg_error_line(const char* text);
// The line that msg_error_line writes for `text`, for a caller that writes it elsewhere.
std::string error_line_text(std::string_view text);
// "NAME: " and the text on standard error, the error line when sys_error is set, a
// newline; then the run ends with status 1.
[[noreturn]] void msg_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An error on the command line, which is no platform failure: msg_fatal without an
// error line.
[[noreturn]] void msg_usage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As msg_fatal with the prefix "NAME: - ", and it returns.
void msg_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text that msg_warn writes for `text`, for a caller that writes it elsewhere.
std::string warn_text(std::string_view text);
// An indented line under the action line it concerns: the indent and the error line
// on standard error, the text and the newlines on standard output.
void msg_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Asks Yes, No or Abort on standard error and reads single keys until one of them
// comes: 1 for Yes, 0 for No; Abort, and the end of input, end the run with status 1.
int msg_confirm(const char* format, ...) __attribute__((format(printf, 1, 2)));
