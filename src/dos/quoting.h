// Quoting for command interpreters: texts inserted into a command line so that nothing
// in them can end a quote, a word or a command of the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The interpreters that run the program's command lines.
enum class Interpreter {
  posix_shell,  // /bin/sh and its kin
  cmd,          // Windows' cmd, with the C runtime of the program it starts
  command_com,  // DOS's COMMAND.COM
};

// True when every interpreter reads the text as one word as it stands: it is not empty
// and holds only letters, digits, `_ . / - + , : @ =` and the characters of `also`.
bool is_plain_word(std::string_view text, std::string_view also = {});

// The text as one word for `interpreter`, where the line stands outside any quotes:
// unchanged when it is a plain word (for COMMAND.COM '\' counts as plain too; for cmd only
// letters, digits and `_ . - \ :` are, since cmd splits at , ; = and `copy` joins at +),
// quoted otherwise.
// - posix_shell: in single quotes, each single quote of the text given as '\'' (the
//   quoted text closed, an escaped quote, opened again).
// - cmd: in double quotes, in which cmd takes & | < > ^ ( ) and blanks as text; each '%'
//   is followed by %cd:~,% so that no variable name is ever read between two of them,
//   and a double quote is given outside the quotes as \^" (a quote for the program, none
//   for cmd). The program's C runtime joins the pieces into one argument; backslashes
//   before a closing quote are doubled so that they stay backslashes.
// - command_com: in double quotes.
std::string quote_for(Interpreter interpreter, const std::string& text);

// A command line built from a template's own text and texts inserted into it. The
// template's text is read as the interpreter reads it, so that each inserted text is
// quoted for the place where it stands and reads as exactly that text, and nothing in it
// ends a quote of the template, a word, a command or a command substitution:
// - posix_shell: outside quotes as quote_for gives it; inside the template's single
//   quotes with each ' given as '\'' (inside bash's $'...' each ' and \ given outside
//   the quotes); inside its double quotes with \ before each of
//   $ ` " \; after a backslash of the template, its first character as it is (the
//   backslash makes it plain) and the rest as outside quotes (or inside the double
//   quotes); after a '$' (so that no name is read as a parameter, an expansion or a
//   $'...' quote), with a backslash before its first character outside quotes, after an
//   empty "" inside double quotes; in a comment with its line ends made blanks. Command
//   substitutions, $(...) and `...` (nested too), are read as lines of their own inside
//   the line, and a text inside `...` gets a \ before each \ ` $ for every level of
//   backquotes around it.
// - cmd: outside quotes as quote_for gives it; inside the template's double quotes
//   without quotes of its own ('%' and '"' as quote_for gives them, and backslashes at
//   its end doubled when a quote follows); after a '^' outside quotes, its first
//   character as it is and the rest as outside quotes.
// - command_com: outside quotes as quote_for gives it, inside quotes as it is.
// What the template itself says stays as written: a template that runs its own
// interpreter on an inserted text (sh -c '%f', eval) gives that text to it as a line.
class CommandLine {
 public:
  explicit CommandLine(Interpreter interpreter);
  // Appends the template's own text.
  void write(std::string_view text);
  // Appends `text`, quoted for where the line now stands.
  void insert(std::string_view text);
  // The line as built so far.
  std::string line();
  // True once a text was inserted where no quoting can keep it a plain word for every
  // POSIX shell: inside ${...} (whose quotes nest, shell by shell), inside $((...)) or
  // $[...] (which evaluate names as arithmetic), or anywhere after a ${...} that held a
  // bracket, a quote or an escape (where shells differ on its end). Such a line must not
  // be run.
  bool unquotable() const { return unquotable_; }

 private:
  // ansi: bash's $'...', in which a backslash escapes.
  enum class Quote : unsigned char { none, single, dquote, ansi };
  // A POSIX shell's reading at one level: the line, a $(...) or a `...`.
  struct Frame {
    // 0 the line, '(' for $(...) or $((...)), '`' for `...`, '{' for ${...}, '[' for $[...]
    char kind = 0;
    bool arithmetic = false;  // '(': $((...))
    bool fresh = false;       // '(': nothing read in it yet
    Quote quote = Quote::none;
    int parens = 0;        // open parentheses inside a $(...)
    bool escaped = false;  // after a backslash
    // What a backslash and line end (a line continued, which the shell takes away before
    // it reads words) give back: the reading before the backslash.
    bool start_before_escape = false;
    bool dollar_before_escape = false;
    bool dollar = false;     // after a '$'
    bool comment = false;    // after a '#' that began a word, up to the line end
    bool word_start = true;  // the next character begins a word
    bool backslash = false;  // `...`: a backslash waiting for the character after it
    bool in_dquote = false;  // `...` inside double quotes, where \" stands for a quote
  };

  void shell_char(char c);
  void shell_pass(std::size_t from, char c);
  void shell_read(char c);
  static void continue_line(Frame& f);
  void open_expansion(char c);
  std::string shell_quoted(std::string_view text);
  void cmd_char(char c);
  std::string cmd_quoted(std::string_view text, std::size_t& held);
  // Appends one character of the line: the backslashes held back go first.
  void put(char c);
  void put(std::string_view text);

  Interpreter interpreter_;
  std::string line_;
  std::vector<Frame> frames_;  // posix_shell: the line and the substitutions open in it
  bool quoted_ = false;        // cmd, command_com: inside double quotes
  bool caret_ = false;         // cmd: after a '^' outside quotes
  bool unquotable_ = false;
  bool unsure_ = false;  // a ${...} held a bracket, quote or escape: where it ends is unsure
  // cmd: backslashes at the end of a text inserted inside quotes, not yet written: they
  // are doubled when a quote follows them, for the program's C runtime.
  std::size_t held_backslashes_ = 0;
};
