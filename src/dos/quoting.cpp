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

// Inside a POSIX shell's single quotes: each ' as '\''.
std::string in_single_quotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

// The text with a backslash before each of `chars`: inside a POSIX shell's double quotes
// before $ ` " \, inside `...` before \ ` $ (which the shell takes away before it reads
// what the backquotes hold).
std::string escaped_for(std::string_view text, std::string_view chars) {
  std::string out;
  for (char c : text) {
    if (chars.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}
constexpr std::string_view kInDoubleQuotes = "$`\"\\";
constexpr std::string_view kInBackquotes = "\\`$";

// cmd: a '%' that no variable name can follow.
constexpr std::string_view kCmdPercent = "%%cd:~,%";

// The text inside cmd's double quotes, for the C runtime of the program it starts: each
// '%' as kCmdPercent, each '"' as the quotes closed, \^" (a quote for the program, none
// for cmd) and the quotes opened again, with the backslashes before it doubled so that
// they stay backslashes. The backslashes at the end are left out: `held` gets their
// number, for whatever follows to double them or not.
std::string in_cmd_quotes(std::string_view text, std::size_t& held) {
  std::string out;
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '"') {
      out.append(backslashes, '\\');
      out += "\"\\^\"\"";
    } else if (c == '%') {
      out += kCmdPercent;
    } else {
      out += c;
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  out.resize(out.size() - backslashes);
  held = backslashes;
  return out;
}

// What cmd and the programs it starts read as one word as it stands: cmd splits words at
// , ; = and blanks, `copy` joins files at +, and '/' begins a switch.
bool is_cmd_plain(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("_.-\\:").find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

std::string quoted_for_cmd(std::string_view text) {
  std::size_t held;
  std::string quoted = '"' + in_cmd_quotes(text, held);
  quoted.append(2 * held, '\\');
  quoted += '"';
  return quoted;
}

}  // namespace

std::string quote_for(Interpreter interpreter, const std::string& text) {
  switch (interpreter) {
    case Interpreter::posix_shell:
      return is_plain_word(text) ? text : "'" + in_single_quotes(text) + "'";
    case Interpreter::cmd: return is_cmd_plain(text) ? text : quoted_for_cmd(text);
    case Interpreter::command_com: return is_plain_word(text, "\\") ? text : '"' + text + '"';
  }
  return text;
}

namespace {

// Inside bash's $'...': each ' and \ outside the quotes, and the quote opened again as
// $'. (A shell without $'...' reads a '$' more, and nothing else.)
std::string in_ansi_quotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\'' || c == '\\') {
      out += '\'';
      out += quote_for(Interpreter::posix_shell, std::string(1, c));
      out += "$'";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

CommandLine::CommandLine(Interpreter interpreter) : interpreter_(interpreter) {
  frames_.push_back(Frame{});
}

void CommandLine::write(std::string_view text) {
  for (char c : text) {
    if (interpreter_ == Interpreter::posix_shell) {
      shell_char(c);
    } else {
      cmd_char(c);
    }
    put(c);
  }
}

void CommandLine::insert(std::string_view text) {
  std::size_t held = 0;
  std::string quoted;
  switch (interpreter_) {
    case Interpreter::posix_shell:
      for (const Frame& f : frames_) {
        unquotable_ = unquotable_ || unsure_ || f.kind == '{' || f.kind == '[' || f.arithmetic;
      }
      quoted = shell_quoted(text);
      break;
    case Interpreter::cmd: quoted = cmd_quoted(text, held); break;
    case Interpreter::command_com:
      quoted = quoted_ ? std::string(text) : quote_for(interpreter_, std::string(text));
      break;
  }
  put(quoted);
  held_backslashes_ += held;
}

std::string CommandLine::line() { return line_ + std::string(held_backslashes_, '\\'); }

void CommandLine::put(char c) {
  if (held_backslashes_ > 0) {
    line_.append(c == '"' ? 2 * held_backslashes_ : held_backslashes_, '\\');
    held_backslashes_ = 0;
  }
  line_ += c;
}

void CommandLine::put(std::string_view text) {
  if (text.empty()) return;
  put(text[0]);
  line_.append(text.substr(1));
}

void CommandLine::shell_char(char c) { shell_pass(0, c); }

// A character of the line reaches the innermost level through every `...` open: each
// takes away the backslash before \ ` $ (and " inside double quotes), and ends at a
// backquote without one.
void CommandLine::shell_pass(std::size_t from, char c) {
  for (std::size_t i = from; i < frames_.size(); ++i) {
    if (frames_[i].kind != '`') continue;
    if (frames_[i].backslash) {
      frames_[i].backslash = false;
      bool taken = c == '\\' || c == '`' || c == '$' || (frames_[i].in_dquote && c == '"');
      if (!taken) shell_pass(i + 1, '\\');
      shell_pass(i + 1, c);
      return;
    }
    if (c == '\\') {
      frames_[i].backslash = true;
      return;
    }
    if (c == '`') {
      // The substitution ends, and whatever was still open inside it.
      frames_.resize(i);
      frames_.back().word_start = false;
      return;
    }
  }
  shell_read(c);
}

// A backslash and line end outside single quotes are taken away before the shell reads
// words: a '#' after them can begin a comment, a '(' after "$\\\n" a substitution.
void CommandLine::continue_line(Frame& f) {
  f.escaped = false;
  f.word_start = f.start_before_escape;
  f.dollar = f.dollar_before_escape;
}

namespace {

// The bracket that `closing` closes.
char closed_by(char closing) { return closing == ')' ? '(' : closing == '}' ? '{' : '['; }

}  // namespace

// A '$' and `c` open $(...), ${...} or $[...]: read as a level of its own up to the
// bracket that closes it.
void CommandLine::open_expansion(char c) {
  Frame level{c};
  level.fresh = c == '(';
  frames_.push_back(level);
}

// One character as the innermost level reads it.
void CommandLine::shell_read(char c) {
  Frame& f = frames_.back();
  if (f.escaped) {
    if (c == '\n' && f.quote != Quote::ansi) {
      continue_line(f);
      return;
    }
    f.escaped = false;
    f.word_start = false;
    return;
  }
  if (f.comment) {
    if (c == '\n') {
      f.comment = false;
      f.word_start = true;
    }
    return;
  }
  if (f.fresh) {
    f.fresh = false;
    f.arithmetic = c == '(';
  }
  // Inside ${...} shells differ on where brackets, quotes and escapes end it: a code
  // anywhere after one of them is never taken for a plain word.
  if (f.kind == '{' && std::string_view("{()\"'`\\").find(c) != std::string_view::npos) {
    unsure_ = true;
  }
  bool after_dollar = f.dollar;
  f.dollar = false;
  switch (f.quote) {
    case Quote::single:
      if (c == '\'') f.quote = Quote::none;
      return;
    case Quote::ansi:
      if (c == '\\') {
        f.escaped = true;
      } else if (c == '\'') {
        f.quote = Quote::none;
      }
      return;
    case Quote::dquote:
      if (after_dollar && (c == '(' || c == '{' || c == '[')) {
        open_expansion(c);
      } else if (c == '\\') {
        f.escaped = true;
        f.start_before_escape = f.word_start;
        f.dollar_before_escape = after_dollar;
      } else if (c == '"') {
        f.quote = Quote::none;
      } else if (c == '$') {
        f.dollar = true;
      } else if (c == '`') {
        Frame sub{'`'};
        sub.in_dquote = true;
        frames_.push_back(sub);
      }
      return;
    case Quote::none: break;
  }
  bool starts_word = f.word_start;
  f.word_start = std::string_view(" \t\n;&|()<>").find(c) != std::string_view::npos;
  f.start_before_escape = starts_word;
  f.dollar_before_escape = after_dollar;
  if (after_dollar && (c == '(' || c == '{' || c == '[')) {
    f.word_start = false;
    open_expansion(c);
    return;
  }
  switch (c) {
    case '\\': f.escaped = true; break;
    case '\'': f.quote = after_dollar ? Quote::ansi : Quote::single; break;
    case '"': f.quote = Quote::dquote; break;
    case '$': f.dollar = true; break;
    case '`': frames_.push_back(Frame{'`'}); break;
    case '#':
      if (starts_word) f.comment = true;
      break;
    case '(':
    case '{':
    case '[':
      if (f.kind == c) ++f.parens;
      break;
    case ')':
    case '}':
    case ']':
      if (f.kind == closed_by(c) && f.parens-- == 0) {
        frames_.pop_back();
        frames_.back().word_start = false;
      }
      break;
    default: break;
  }
}

std::string CommandLine::shell_quoted(std::string_view text) {
  // A backslash waiting in a `...` is written out as its pair: the level inside it then
  // reads a backslash before the text.
  for (;;) {
    bool waiting = false;
    for (const Frame& f : frames_) waiting = waiting || (f.kind == '`' && f.backslash);
    if (!waiting) break;
    shell_char('\\');
    put('\\');
  }
  Frame& f = frames_.back();
  std::string out;
  std::string_view rest = text;
  bool continued = f.escaped && !rest.empty() && rest[0] == '\n' && f.quote != Quote::ansi;
  if (continued) {
    // The template's backslash and the text's line end continue the line: what follows
    // is read as if the backslash had not been there.
    continue_line(f);
    out += rest[0];
    rest.remove_prefix(1);
  }
  if (f.dollar) {
    // The template's '$' must not start an expansion, nor bash's $'...' or $"...": outside
    // quotes the first character goes escaped, so that the '$' stays a '$' in every
    // shell; inside double quotes an empty "" ends the quotes and opens them again.
    f.dollar = false;
    if (f.quote == Quote::none && !rest.empty() && rest[0] != '\n') {
      f.escaped = true;
      out += '\\';
    } else {
      out += "\"\"";
    }
  }
  if (f.comment) {
    for (char c : rest) out += c == '\n' ? ' ' : c;
  } else if (f.escaped && !rest.empty()) {
    f.escaped = false;
    out += rest[0];
    rest.remove_prefix(1);
    if (f.quote == Quote::dquote) {
      out += escaped_for(rest, kInDoubleQuotes);
    } else if (f.quote == Quote::ansi) {
      out += in_ansi_quotes(rest);
    } else if (!rest.empty()) {
      out += quote_for(Interpreter::posix_shell, std::string(rest));
    }
  } else if (!f.escaped && !(continued && rest.empty())) {
    switch (f.quote) {
      case Quote::none: out += quote_for(Interpreter::posix_shell, std::string(rest)); break;
      case Quote::single: out += in_single_quotes(rest); break;
      case Quote::ansi: out += in_ansi_quotes(rest); break;
      case Quote::dquote: out += escaped_for(rest, kInDoubleQuotes); break;
    }
  }
  if (out.size() > (continued ? 1 : 0)) f.word_start = false;
  for (const Frame& level : frames_) {
    if (level.kind == '`') out = escaped_for(out, kInBackquotes);
  }
  return out;
}

void CommandLine::cmd_char(char c) {
  if (caret_) {
    caret_ = false;
  } else if (c == '"') {
    quoted_ = !quoted_;
  } else if (c == '^' && !quoted_ && interpreter_ == Interpreter::cmd) {
    caret_ = true;
  }
}

std::string CommandLine::cmd_quoted(std::string_view text, std::size_t& held) {
  held = 0;
  if (caret_ && !text.empty()) {
    // The caret makes the first character plain; the rest stands outside quotes.
    caret_ = false;
    std::string out = text[0] == '%' ? std::string(kCmdPercent) : std::string(1, text[0]);
    if (text.size() > 1) out += quote_for(Interpreter::cmd, std::string(text.substr(1)));
    return out;
  }
  if (!quoted_) return quote_for(Interpreter::cmd, std::string(text));
  // Inside the template's quotes, as quote_for gives a text without its outer quotes;
  // the backslashes at its end wait for what follows.
  return in_cmd_quotes(text, held);
}
