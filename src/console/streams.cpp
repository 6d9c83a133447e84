#include "console/streams.h"

#include <cstdio>
#include <vector>

#include "console/held.h"
#include "console/shown.h"
#include "dos/case_fold.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Standard output's buffer: one block, written when it is full, filled up to `out_used`.
char out_block[kBlock];
std::size_t out_used = 0;
bool out_line_mode = false;
bool out_failed = false;
std::string name_of_program;

// What the walking thread wrote while copies are under way, in order: held[k] before the
// place of copy k's report, the last piece after the last one.
std::vector<HoldingSink> held;
bool holding = false;

void put(int stream, std::string_view text) {
  int result = sys_put_stream(stream, text.data(), text.size());
  // Failures to write standard error are ignored: there is nowhere left to tell them.
  if (result == 0 || stream != 1) return;
  if (result < 0) {
    // The reader has gone: the run ends quietly.
    out_used = 0;
    held.clear();
    holding = false;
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

std::string format_va(const char* format, va_list args) {
  // Formatted straight into the text's storage, a second time only when it is long.
  constexpr std::size_t kRoom = 256;
  std::string text(kRoom, '\0');
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(text.data(), kRoom + 1, format, copy);
  va_end(copy);
  if (n < 0) n = 0;
  if (static_cast<std::size_t>(n) > kRoom) {
    text.resize(static_cast<std::size_t>(n));
    std::vsnprintf(text.data(), static_cast<std::size_t>(n) + 1, format, args);
  }
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void streams_start() {
  out_failed = false;
  out_used = 0;
  out_line_mode = sys_is_terminal(1);
}

void end_run(int status) {
  out_flush();
  sys_exit(status);
}

void set_program_name(std::string_view name) { name_of_program = shown_text(name); }
const std::string& program_name() { return name_of_program; }

bool out_write_failed() { return out_failed; }

void out_flush() {
  if (out_used == 0) return;
  // Emptied first: a flush while it is written (at the end of the run) finds nothing.
  std::size_t size = out_used;
  out_used = 0;
  put(1, std::string_view(out_block, size));
}

namespace {

// Makes room for `size` more bytes: false when they would not fit in an empty block
// either, for a text to write at once.
bool make_room(std::size_t size) {
  if (size > kBlock - out_used) out_flush();
  return size <= kBlock;
}

// Writes a full block, or on a terminal the line just ended.
void after_line() {
  if (out_line_mode || out_used == kBlock) out_flush();
}

}  // namespace

void out_write(std::string_view text) {
  if (holding) {
    held.back().lines(text);
    return;
  }
  if (!make_room(text.size())) {
    put(1, text);
    return;
  }
  text.copy(out_block + out_used, text.size());
  out_used += text.size();
  if (out_used == kBlock || (out_line_mode && text.find('\n') != std::string_view::npos)) {
    out_flush();
  }
}

void out_line(std::string_view head, std::string_view text) {
  if (holding) {
    held.back().line(head, text);
    return;
  }
  std::size_t size = head.size() + text.size() + 1;
  if (!make_room(size)) {
    std::string line(head);
    line += text;
    line += '\n';
    put(1, line);
    return;
  }
  char* at = out_block + out_used;
  head.copy(at, head.size());
  text.copy(at + head.size(), text.size());
  at[size - 1] = '\n';
  out_used += size;
  after_line();
}

void out_path_lines(std::string_view dir, const DirListing& listing, std::size_t count) {
  if (holding) {
    held.back().path_lines(dir, listing, count);
    return;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const DirRecord& rec = listing.records[k];
    std::string_view name = listing.name(rec);
    if (!make_room(dir.size() + kFoldedRoom * name.size() + kFoldSpill + 1)) {
      out_line(dir, fold_text(name));
      continue;
    }
    char* at = out_block + out_used;
    dir.copy(at, dir.size());
    std::size_t readable = listing.names.size() - rec.name_at;
    std::size_t size = dir.size() + fold_into(at + dir.size(), name, readable);
    at[size] = '\n';
    out_used += size + 1;
    after_line();
  }
}

void out_prefixed_lines(std::string_view dir, std::size_t head, std::string_view lines) {
  if (holding) {
    held.back().prefixed_lines(dir, head, lines);
    return;
  }
  while (!lines.empty()) {
    std::size_t end = lines.find('\n') + 1;
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end);
    if (!make_room(dir.size() + line.size())) {
      std::string whole(line.substr(0, head));
      whole += dir;
      whole += line.substr(head, line.size() - head - 1);
      out_line({}, whole);
      continue;
    }
    char* at = out_block + out_used;
    line.copy(at, head);
    dir.copy(at + head, dir.size());
    line.copy(at + head + dir.size(), line.size() - head, head);
    out_used += dir.size() + line.size();
    after_line();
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
  if (holding) {
    held.back().note(text);
    return;
  }
  out_flush();
  put(2, text);
}

void out_hold_mark() {
  if (!holding) {
    holding = true;
    held.clear();
    held.emplace_back();
  }
  held.emplace_back();
}

void out_release(const std::function<void(std::size_t)>& at_mark) {
  holding = false;
  std::vector<HoldingSink> pieces;
  pieces.swap(held);
  std::uint64_t no_total = 0;
  ConsoleSink console(no_total);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    write_held(pieces[k].held, console);
    if (k + 1 < pieces.size()) at_mark(k);
  }
}

namespace {
std::size_t transient_width = 0;  // of the line err_show_transient left on the screen
}  // namespace

void err_show_transient(std::string_view line) {
  std::string text = "\r";
  text += line;
  // Blanks cover what is left of a longer line drawn before.
  if (line.size() < transient_width) text.append(transient_width - line.size(), ' ');
  transient_width = line.size();
  put(2, text);
}

void err_erase_transient() {
  if (transient_width == 0) return;
  std::string text = "\r";
  text.append(transient_width, ' ');
  text += '\r';
  transient_width = 0;
  put(2, text);
}

void err_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  err_write(text);
}
