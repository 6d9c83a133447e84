// The two output streams. Standard output goes through one buffer: written a line
// at a time on a terminal, in blocks otherwise, and flushed before anything goes to
// standard error, before a key is read and before a command runs. Standard error is
// written at once.
//
// A closed pipe on standard output ends the run quietly (status 1). Any other failure
// to write it is reported once on standard error when it happens ("NAME: Cannot write
// standard output: " and the platform's reason), and the run goes on. Failures to
// write standard error are ignored.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

// Starts the streams of a fresh run: an empty buffer, line mode when standard output
// is a terminal.
void streams_start();
// Writes out standard output's buffer and ends the process with `status`. Nothing may be
// held (out_hold_mark) then.
[[noreturn]] void end_run(int status);

// The program's name, the prefix of its messages, with its control bytes shown as '?'
// (shown.h): set once by the driver when the run begins, read by every message
// afterwards.
void set_program_name(std::string_view name);
const std::string& program_name();

void out_write(std::string_view text);
// Writes `head`, `text` and a line end: one whole line.
void out_line(std::string_view head, std::string_view text);
// Writes a line for each of the first `count` entries of `listing`: the directory path
// `dir`, the entry's host name as the DOS view shows it (folded) and a line end. Each
// path is built nowhere but in the buffer.
void out_path_lines(std::string_view dir, const DirListing& listing, std::size_t count);
// Each line of `lines` (every one ended already) with `dir` after its first `head` bytes.
void out_prefixed_lines(std::string_view dir, std::size_t head, std::string_view lines);
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err_write(std::string_view text);
// Shows `line` on standard error in place of the line shown there before, without a line
// end and without flushing standard output first: for a line that is erased again
// before anything else is written (the progress of a copy), whose place among the
// output's lines does not matter. err_erase_transient erases it, when one is shown.
void err_show_transient(std::string_view line);
void err_erase_transient();
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_flush();
// True when writing standard output failed, other than by a closed pipe, since the
// streams were started: the run must end with status 1.
bool out_write_failed();

// While copies run on other threads, what the walking thread writes to either stream is
// held (console/held), in order, around marks where each copy's report will go.
// out_hold_mark starts holding (or goes on) and puts the next mark after what is held;
// out_release writes all that is held, in order, calling `at_mark` with the number of
// each mark (0 the first) where it stands, and stops holding.
void out_hold_mark();
void out_release(const std::function<void(std::size_t)>& at_mark);

// The formatted text: the one formatter under every printf-style writer of the console.
std::string format_va(const char* format, va_list args);
