// Fuzz target: the %-codes of "-exec" expanded with the POSIX shell's quoting. The input:
// the command template, a NUL, the path as the interpreter's programs see it. The command
// must be this test's own expansion of the template (each code once, left to right, what
// it inserted never scanned again), and, where a code stands outside any quotes of the
// template, a POSIX shell must read the command as the same words as the template with
// the path's part written in: an inserted text never ends a word or a quoted text, and
// nothing in it is special to the shell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "actions/command.h"
#include "dos/quoting.h"
#include "testing/fuzz_support.h"
#include "testing/machine_start.h"
#include "testing/memory_machine.h"

namespace {

// A template taken apart: literal text and the codes' insertions, in order.
struct Segment {
  std::string text;
  bool inserted;
};

std::vector<Segment> expand_segments(std::string_view tmpl, std::string_view path) {
  std::size_t sep = path.find_last_of("/\\");
  std::string_view dir, name;
  if (sep == std::string_view::npos) {
    std::size_t colon = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    dir = path.substr(0, colon);
    name = path.substr(colon);
  } else {
    dir = sep == 0 && path[0] == '/' ? path.substr(0, 1) : path.substr(0, sep);
    name = path.substr(sep + 1);
  }
  std::size_t first_dot = name.find('.'), last_dot = name.rfind('.');
  std::vector<Segment> segments;
  std::string literal;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '%' || i + 1 == tmpl.size()) {
      literal += tmpl[i];
      continue;
    }
    std::string_view part;
    switch (tmpl[i + 1] | 0x20) {
      case 'd': part = dir; break;
      case 'e':
        part = last_dot == std::string_view::npos ? std::string_view() : name.substr(last_dot + 1);
        break;
      case 'f': part = name; break;
      case 'n': part = name.substr(0, first_dot); break;
      case 'p': part = path; break;
      default:
        literal += tmpl.substr(i, 2);
        ++i;
        continue;
    }
    segments.push_back({literal, false});
    literal.clear();
    segments.push_back({std::string(part), true});
    ++i;
  }
  segments.push_back({literal, false});
  return segments;
}

// What a POSIX shell reads: words (each character as read) and, as tokens of their own
// marked with a leading 0x01, operators, expansions, globs and comments. `raw` segments
// are read as the shell reads them; the others are written into the word as they are.
struct Lexed {
  std::vector<std::string> tokens;
  bool inserted_in_quotes = false;
  bool unterminated = false;
};

Lexed shell_words(const std::vector<Segment>& segments, bool insert_literally) {
  enum State { plain, single, dquote } state = plain;
  Lexed out;
  std::string word;
  bool in_word = false;
  bool escaped = false;
  auto end_word = [&] {
    if (in_word) out.tokens.push_back(word);
    word.clear();
    in_word = false;
  };
  auto special = [&](std::string mark) {
    end_word();
    out.tokens.push_back("\x01" + mark);
  };
  for (const Segment& seg : segments) {
    if (seg.inserted && insert_literally) {
      if (state != plain || escaped) out.inserted_in_quotes = true;
      word += seg.text;
      in_word = true;
      continue;
    }
    for (char c : seg.text) {
      if (escaped) {
        escaped = false;
        if (c == '\n') continue;  // a line continued
        if (state == dquote && std::string_view("$`\"\\").find(c) == std::string_view::npos)
          word += '\\';
        word += c;
        in_word = true;
        continue;
      }
      if (state == single) {
        if (c == '\'')
          state = plain;
        else
          word += c;
        continue;
      }
      if (state == dquote) {
        if (c == '"')
          state = plain;
        else if (c == '\\')
          escaped = true;
        else if (c == '$' || c == '`')
          special(std::string(1, c));
        else
          word += c;
        continue;
      }
      if (c == '\\') {
        escaped = true;
      } else if (c == '\'') {
        state = single;
        in_word = true;
      } else if (c == '"') {
        state = dquote;
        in_word = true;
      } else if (c == ' ' || c == '\t' || c == '\n') {
        end_word();
      } else if (std::string_view("|&;<>()$`*?[").find(c) != std::string_view::npos ||
                 ((c == '#' || c == '~') && !in_word)) {
        special(std::string(1, c));
      } else {
        word += c;
        in_word = true;
      }
    }
  }
  out.unterminated = state != plain || escaped;
  end_word();
  return out;
}

std::string shown_tokens(const Lexed& lexed) {
  std::string text;
  for (const std::string& t : lexed.tokens) text += " [" + fuzz_shown(t) + "]";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> f = fuzz_fields(data, size, 2);
  const std::string& tmpl = f[0];
  std::string path = f[1].substr(0, f[1].find('\0'));  // a host path holds no NUL
  MemoryMachine m;
  m.interpreter = Interpreter::posix_shell;
  start_machine(m);
  std::string command = expand_command(tmpl, path);

  std::vector<Segment> segments = expand_segments(tmpl, path);
  std::string expected;
  for (const Segment& seg : segments)
    expected += seg.inserted ? quote_for(Interpreter::posix_shell, seg.text) : seg.text;
  std::string d = "template [" + fuzz_shown(tmpl) + "] path [" + fuzz_shown(path) + "] command [" +
                  fuzz_shown(command) + "]";
  FUZZ_CHECK(command == expected, d + " expected [" + fuzz_shown(expected) + "]");

  Lexed meant = shell_words(segments, true);
  if (meant.inserted_in_quotes) return 0;  // the template's own quotes: its writer's affair
  Lexed read = shell_words({{command, false}}, false);
  FUZZ_CHECK(read.tokens == meant.tokens && read.unterminated == meant.unterminated,
             d + "\nmeant:" + shown_tokens(meant) + "\nread: " + shown_tokens(read));
  return 0;
}
