// The one way in which errors, warnings, failed operations and questions reach the
// user. Each routine that reports a failure adds the platform's text for sys_error
// when it is set, so sys_error must describe the failure being reported: every
// platform operation sets it (0 on success), and command-line errors, which are no
// platform failures, go through msg_usage, which clears it.
//
// A run whose messages told of a failure ends with status 1 though it went on to the
// end: every routine below that reports one (msg_error_line, and with it every message
// that carries an error line; msg_report, msg_warn and msg_error) records that it did.
#pragma once

#include <string>
#include <string_view>

// Standard error: the text, ": ", the platform's text for sys_error and a newline.
void msg_error_line(const char* text);
// The line that msg_error_line writes for `text`, for a caller that writes it elsewhere.
std::string error_line_text(std::string_view text);
// "NAME: " and the text on standard error, the error line when sys_error is set, and a
// newline; then the run ends with status 1. A text that ends in a newline, or has an
// error line, is thus followed by an empty line.
[[noreturn]] void msg_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An error on the command line, which is no platform failure: msg_fatal without an
// error line.
[[noreturn]] void msg_usage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As msg_fatal, for the messages this program adds of its own: they end with one line
// end, so no newline follows a text or an error line that ends with one.
[[noreturn]] void msg_stop(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As msg_fatal with the prefix "NAME: - ", and it returns.
void msg_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text that msg_warn writes for `text`, for a caller that writes it elsewhere.
std::string warn_text(std::string_view text);
// An indented line under the action line it concerns: the indent and the error line
// on standard error, the text and the newlines on standard output.
void msg_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "NAME: " and the text on standard error, and a newline: a failure of the run that
// says its reason itself, and the run goes on.
void msg_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same line, telling of something that is no failure of the run: a value read
// otherwise than it looks.
void msg_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Asks Yes, No or Abort on standard error, standard output written out first (nothing may
// be held then), and reads single keys until one of them comes: 1 for Yes, 0 for No;
// Abort, and the end of input, end the run with status 1, and so does standard input that
// cannot be read (msg_input_failed). When standard input is no terminal, line ends are
// passed over: they only separate answers, and 100 keys in a row that are no answer end
// the run as the end of input does.
int msg_confirm(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Standard input could not be read, for the reason in sys_error: "NAME: Cannot read
// standard input: " and the reason, and the run ends with status 1.
[[noreturn]] void msg_input_failed();

// What the walking thread has begun and not finished while it lives (the copy or move of
// one file, from its action line on: "c:\src\big.bin not copied"): when an interruption
// ends the run meanwhile, msg_interrupted says it on standard error.
class UnderWay {
 public:
  explicit UnderWay(std::string what);
  ~UnderWay();
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;

 private:
  std::string before_;
};
// On the thread that an interruption ends: erases the progress line shown, and writes
// "    Interrupted: " and what was under way, when something was.
void msg_interrupted();

// Records a failure of the run whose text the caller writes itself (a walk's line, kept
// for its place in the output). Safe on any thread.
void msg_failure();
// Starts the messages of a fresh run: no failure reported yet.
void messages_start();
// True when the run has reported a failure since it began, or could not write its
// standard output: its exit status is then 1.
bool run_failed();
