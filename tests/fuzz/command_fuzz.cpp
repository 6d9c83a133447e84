// Fuzz target: the %-codes of "-exec" expanded with the POSIX shell's quoting. The input:
// the command template, a NUL, the path as the interpreter's programs see it. The command
// must be the template taken apart by this test's own reading of the codes (each once,
// left to right, what it inserted never scanned again) and built with CommandLine, and,
// wherever a code stands (outside quotes, inside the template's single or double quotes,
// after its backslash or '$', inside $(...) or `...`, in a comment), a POSIX shell must
// read the command as the same words, operators and substitutions as the template with
// the path's part written in as plain text: an inserted text never ends a word, a quoted
// text or a substitution, and nothing in it is special to the shell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "actions/command.h"
#include "dos/quoting.h"
#include "fuzz_support.h"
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

// What a POSIX shell reads, as one character of the line or of an inserted text: an
// inserted one is opaque, a plain character of a word wherever it stands (the escape of a
// backslash before it aside), and never ends or begins anything.
struct Item {
  char c;
  bool opaque;
  bool empty = false;  // where an empty text was inserted: it makes a word all the same
};
using Items = std::vector<Item>;

Items items_of(const std::vector<Segment>& segments, bool opaque_insertions) {
  Items items;
  for (const Segment& seg : segments) {
    bool opaque = seg.inserted && opaque_insertions;
    if (opaque && seg.text.empty()) items.push_back({'\0', true, true});
    for (char c : seg.text) items.push_back({c, opaque});
  }
  return items;
}

// The words (each character as read, and globs, tildes, parameter expansions and command
// substitutions with the tokens of what they hold marked inside them with a leading 0x01)
// and operators, as tokens of their own marked with 0x01; comments are dropped.
struct Lexed {
  std::vector<std::string> tokens;
  bool unterminated = false;
};

std::string joined(const Lexed& lexed) {
  std::string text;
  for (const std::string& t : lexed.tokens) text += t + '\x02';
  return lexed.unterminated ? text + "\x03" : text;
}

// Reads `in` from `pos` as a POSIX shell reads a command; inside $(...) (`in_paren`) up
// to the ')' that ends it. Gives the position after what it read.
std::size_t lex(const Items& in, std::size_t pos, bool in_paren, Lexed& out) {
  enum State { plain, single, dquote } state = plain;
  std::string word;
  bool in_word = false, escaped = false, comment = false;
  int parens = 0;
  auto end_word = [&] {
    if (in_word) out.tokens.push_back(word);
    word.clear();
    in_word = false;
  };
  auto special = [&](const std::string& mark) {
    end_word();
    out.tokens.push_back("\x01" + mark);
  };
  auto marked = [&](const std::string& mark) {
    word += "\x01" + mark;
    in_word = true;
  };
  for (std::size_t i = pos; i < in.size(); ++i) {
    char c = in[i].c;
    if (comment) {
      if (c == '\n' && !in[i].opaque) comment = false;
      continue;
    }
    if (in[i].empty) {
      // An escape of the template's waits for its next character.
      if (!escaped) in_word = true;
      continue;
    }
    if (escaped) {
      escaped = false;
      if (c == '\n') continue;  // a line continued
      if (state == dquote && std::string_view("$`\"\\").find(c) == std::string_view::npos)
        word += '\\';
      word += c;
      in_word = true;
      continue;
    }
    if (in[i].opaque) {
      word += c;
      in_word = true;
      continue;
    }
    if (state == single) {
      if (c == '\'') {
        state = plain;
      } else {
        word += c;
        in_word = true;
      }
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (c == '$' || c == '`') {
      Lexed inner;
      if (c == '$' && i + 1 < in.size() && !in[i + 1].opaque && in[i + 1].c == '(') {
        i = lex(in, i + 2, true, inner) - 1;
        marked("$(" + joined(inner) + ")");
        if (inner.unterminated) {
          out.unterminated = true;
          return in.size();
        }
      } else if (c == '$') {
        marked("$");
      } else {
        // The text up to the next backquote without a backslash, with the backslash
        // taken away before \ ` $ (and " inside double quotes), read as a command.
        Items held;
        std::size_t j = i + 1;
        bool closed = false;
        for (; j < in.size(); ++j) {
          if (in[j].opaque) {
            held.push_back(in[j]);
          } else if (in[j].c == '`') {
            closed = true;
            break;
          } else if (in[j].c == '\\' && j + 1 < in.size() && !in[j + 1].opaque &&
                     (std::string_view("\\`$").find(in[j + 1].c) != std::string_view::npos ||
                      (state == dquote && in[j + 1].c == '"'))) {
            held.push_back(in[++j]);
          } else {
            held.push_back(in[j]);
          }
        }
        if (!closed) {
          out.unterminated = true;
          return in.size();
        }
        lex(held, 0, false, inner);
        marked("`" + joined(inner) + "`");
        i = j;
      }
      continue;
    }
    if (state == dquote) {
      if (c == '"') {
        state = plain;
      } else {
        word += c;
        in_word = true;
      }
      continue;
    }
    if (c == '\'') {
      state = single;
      in_word = true;
    } else if (c == '"') {
      state = dquote;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      end_word();
    } else if (in_paren && c == ')' && parens == 0) {
      end_word();
      return i + 1;
    } else if (c == '#' && !in_word) {
      comment = true;
    } else if (std::string_view("|&;<>()").find(c) != std::string_view::npos) {
      if (in_paren && c == '(') ++parens;
      if (in_paren && c == ')') --parens;
      special(std::string(1, c));
    } else if (std::string_view("*?[").find(c) != std::string_view::npos ||
               (c == '~' && !in_word)) {
      marked(std::string(1, c));
    } else {
      word += c;
      in_word = true;
    }
  }
  out.unterminated = out.unterminated || state != plain || escaped || in_paren;
  end_word();
  return in.size();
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
  CommandLine line(Interpreter::posix_shell);
  for (const Segment& seg : segments) {
    if (seg.inserted) {
      line.insert(seg.text);
    } else {
      line.write(seg.text);
    }
  }
  expected = line.line();
  // The run refuses a template whose codes no quoting can keep plain words.
  if (line.unquotable()) return 0;
  std::string d = "template [" + fuzz_shown(tmpl) + "] path [" + fuzz_shown(path) + "] command [" +
                  fuzz_shown(command) + "]";
  FUZZ_CHECK(command == expected, d + " expected [" + fuzz_shown(expected) + "]");

  // Bash's $'...' is no quote to other shells, which read a '$' more in what the program
  // writes for it; a here-document is not read by the program.
  if (tmpl.find("$'") != std::string::npos || tmpl.find("<<") != std::string::npos) return 0;
  Lexed meant, read;
  lex(items_of(segments, true), 0, false, meant);
  lex(items_of({{command, false}}, false), 0, false, read);
  FUZZ_CHECK(read.tokens == meant.tokens && read.unterminated == meant.unterminated,
             d + "\nmeant:" + shown_tokens(meant) + "\nread: " + shown_tokens(read));
  return 0;
}
