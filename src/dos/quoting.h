// Quoting for command interpreters: a text inserted into a command line as one word that
// nothing in it can end.
#pragma once

#include <string>
#include <string_view>

// The interpreters that run the program's command lines.
enum class Interpreter {
  posix_shell,  // /bin/sh and its kin
  cmd,          // Windows' cmd, with the C runtime of the program it starts
  command_com,  // DOS's COMMAND.COM
};

// True when every interpreter reads the text as one word as it stands: it is not empty
// and holds only letters, digits, `_ . / - + , : @ =` and the characters of `also`.
bool is_plain_word(std::string_view text, std::string_view also = {});

// The text as one word for `interpreter`: unchanged when it is a plain word (for
// COMMAND.COM '\' counts as plain too), quoted otherwise.
// - posix_shell: in single quotes, each single quote of the text given as '\'' (the
//   quoted text closed, an escaped quote, opened again).
// - cmd: in double quotes, in which cmd takes & | < > ^ ( ) and blanks as text; each '%'
//   is followed by %cd:~,% so that no variable name is ever read between two of them,
//   and a double quote is given outside the quotes as \^" (a quote for the program, none
//   for cmd). The program's C runtime joins the pieces into one argument; backslashes
//   before a closing quote are doubled so that they stay backslashes.
// - command_com: in double quotes.
std::string quote_for(Interpreter interpreter, const std::string& text);
