#include "dos/quoting.h"

bool is_plain_word(std::string_view text, std::string_view also) {
  if (text.empty()) return false;
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("_./-+,:@=").find(c) != std::string_view::npos ||
                 also.find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

namespace {

std::string quoted_for_shell(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// Appends `text` in double quotes as the C runtime reads an argument: backslashes stand
// for themselves except before a quote, where they are doubled.
void append_quoted_part(std::string& out, const std::string& text) {
  out += '"';
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
    } else {
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, '\\');
  out += '"';
}

std::string quoted_for_cmd(const std::string& text) {
  std::string quoted;
  std::string part;
  for (char c : text) {
    if (c == '"') {
      append_quoted_part(quoted, part);
      part.clear();
      quoted += "\\^\"";
    } else if (c == '%') {
      part += "%%cd:~,%";
    } else {
      part += c;
    }
  }
  append_quoted_part(quoted, part);
  return quoted;
}

}  // namespace

std::string quote_for(Interpreter interpreter, const std::string& text) {
  switch (interpreter) {
    case Interpreter::posix_shell: return is_plain_word(text) ? text : quoted_for_shell(text);
    case Interpreter::cmd: return is_plain_word(text) ? text : quoted_for_cmd(text);
    case Interpreter::command_com: return is_plain_word(text, "\\") ? text : '"' + text + '"';
  }
  return text;
}
