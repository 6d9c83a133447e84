#include "dos/quoting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Quoting, APlainWordStaysAndEveryOtherTextIsQuotedForItsInterpreter) {
  using I = Interpreter;
  struct Case {
    Interpreter interpreter;
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {I::posix_shell, "/src/a_b-c+d,e:f@g=h.c", "/src/a_b-c+d,e:f@g=h.c"},
      {I::posix_shell, "a b", "'a b'"},
      {I::posix_shell, "it's", "'it'\\''s'"},
      {I::posix_shell, "a\\b", "'a\\b'"},
      {I::posix_shell, "", "''"},
      {I::posix_shell, std::string("a\0b", 3), std::string("'a\0b'", 5)},
      {I::cmd, "plain_name-1.txt", "plain_name-1.txt"},
      {I::cmd, "C:\\SRC\\MAIN.C", "C:\\SRC\\MAIN.C"},
      // cmd splits words at , ; = and blanks, copy joins files at +, '/' starts a switch:
      // only letters, digits and _ . - \ : stay bare.
      {I::cmd, "k,l.txt", "\"k,l.txt\""},
      {I::cmd, "a;b", "\"a;b\""},
      {I::cmd, "a=b", "\"a=b\""},
      {I::cmd, "a+b.txt", "\"a+b.txt\""},
      {I::cmd, "a/b", "\"a/b\""},
      {I::cmd, "@x'y'", "\"@x'y'\""},
      {I::cmd, "!path!", "\"!path!\""},
      {I::cmd, "\xC3\xA9.txt", "\"\xC3\xA9.txt\""},
      {I::cmd, "my dir\\", "\"my dir\\\\\""},
      {I::cmd, "50%.txt", "\"50%%cd:~,%.txt\""},
      {I::cmd, "say \"hi\"", "\"say \"\\^\"\"hi\"\\^\"\"\""},
      {I::cmd, "", "\"\""},
      {I::command_com, "C:\\SRC\\MAIN.C", "C:\\SRC\\MAIN.C"},
      {I::command_com, "A_B-C+D,E@F=G", "A_B-C+D,E@F=G"},
      {I::command_com, "MY FILE.TXT", "\"MY FILE.TXT\""},
      {I::command_com, "A&B", "\"A&B\""},
      {I::command_com, "", "\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_for(c.interpreter, c.text), c.quoted)
        << c.text << " for interpreter " << static_cast<int>(c.interpreter);
  }
}

}  // namespace

namespace {

// A line with `text` inserted wherever "@@" stands in `line`.
std::string built(Interpreter interpreter, const std::string& line, const std::string& text) {
  CommandLine command(interpreter);
  std::size_t from = 0;
  for (std::size_t at; (at = line.find("@@", from)) != std::string::npos; from = at + 2) {
    command.write(line.substr(from, at - from));
    command.insert(text);
  }
  command.write(line.substr(from));
  return command.line();
}

// Where a text stands in the template decides how it is quoted, so that it reads as
// itself there and ends nothing of the template's.
TEST(CommandLine, EachTextIsQuotedForWhereItStands) {
  using I = Interpreter;
  struct Case {
    Interpreter interpreter;
    const char* line;
    std::string text;
    std::string built;
  };
  const Case cases[] = {
      {I::posix_shell, "echo @@ x", "a b", "echo 'a b' x"},
      {I::posix_shell, "echo '<@@>'", "x';touch y;'", "echo '<x'\\'';touch y;'\\''>'"},
      {I::posix_shell, "echo \"<@@>\"", "a\"$(b)`c`\\", "echo \"<a\\\"\\$(b)\\`c\\`\\\\>\""},
      // The template's backslash makes the first character plain.
      {I::posix_shell, "echo \\@@", "a;b", "echo \\a';b'"},
      {I::posix_shell, "echo \"\\@@\"", "$x\"", "echo \"\\$x\\\"\""},
      // After a '$' no name starts an expansion.
      {I::posix_shell, "echo $@@", "(touch x)", "echo $\\('touch x)'"},
      {I::posix_shell, "echo \"$@@\"", "(touch x)", "echo \"$\"\"(touch x)\""},
      {I::posix_shell, "echo $@@", "", "echo $\"\"''"},
      {I::posix_shell, "echo ok # @@", "a\n;b", "echo ok # a ;b"},
      {I::posix_shell, "echo x#@@", "a b", "echo x#'a b'"},
      // A backslash and line end continue the line: a '#' after them begins a comment,
      // a '$' before them still stands before the text.
      {I::posix_shell, "echo \\\n# @@", "a\nb", "echo \\\n# a b"},
      {I::posix_shell, "echo $\\\n@@", "(touch x)", "echo $\\\n\\('touch x)'"},
      {I::posix_shell, "echo $\\@@", "\n(touch x)", "echo $\\\n\\('touch x)'"},
      {I::posix_shell, "echo \\@@#@@", "\n", "echo \\\n# "},
      // Command substitutions are read as lines of their own.
      {I::posix_shell, "echo \"$(ls @@)\"", "a b", "echo \"$(ls 'a b')\""},
      {I::posix_shell, "echo \"$(ls \"(@@)\")\"", "a\"b", "echo \"$(ls \"(a\\\"b)\")\""},
      {I::posix_shell, "echo `ls @@`", "a`b", "echo `ls 'a\\`b'`"},
      {I::posix_shell, "echo \"`ls \\\"@@\\\"`\"", "$a", "echo \"`ls \\\"\\\\\\$a\\\"`\""},
      {I::posix_shell, "echo `ls \\@@`", "ab", "echo `ls \\\\ab`"},
      {I::posix_shell, "echo `ls` @@", "a b", "echo `ls` 'a b'"},
      {I::posix_shell, "echo $'@@'", "a'b", "echo $'a'''\\'''$'b'"},
      {I::cmd, "type @@", "a b.txt", "type \"a b.txt\""},
      {I::cmd, "type \"@@\"", "x&del y.txt", "type \"x&del y.txt\""},
      {I::cmd, "type \"@@\"", "50%.txt", "type \"50%%cd:~,%.txt\""},
      {I::cmd, "type \"@@\"", "a\"b", "type \"a\"\\^\"\"b\""},
      // Backslashes before a quote of the template's are doubled, elsewhere they stay.
      {I::cmd, "dir \"@@\"", "my dir\\", "dir \"my dir\\\\\""},
      {I::cmd, "dir \"@@x\"", "my dir\\", "dir \"my dir\\x\""},
      {I::cmd, "type ^@@", "&a b", "type ^&\"a b\""},
      {I::cmd, "type \"^@@\"", "&a", "type \"^&a\""},
      {I::command_com, "TYPE \"@@\"", "A B", "TYPE \"A B\""},
      {I::command_com, "TYPE @@", "A B", "TYPE \"A B\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(built(c.interpreter, c.line, c.text), c.built)
        << c.line << " with " << c.text << " for interpreter " << static_cast<int>(c.interpreter);
  }
}

}  // namespace

namespace {

// Inside ${...} quotes nest shell by shell, and arithmetic reads a name as an
// expression: no quoting keeps a text plain there. Other expansions stay quotable.
TEST(CommandLine, TextsInsideExpansionsThatReadThemAgainAreUnquotable) {
  struct Case {
    const char* line;
    bool unquotable;
  };
  const Case cases[] = {
      {"echo \"${X-\"@@\"}\"", true}, {"echo ${X:-@@}", true},
      {"echo ${X-${Y-@@}}", true},    {"echo $(( @@ ))", true},
      {"echo \"$((@@ + 1))\"", true}, {"echo $[@@]", true},
      {"echo $(echo ${X-@@})", true}, {"echo ${HOME}/@@", false},
      {"echo \"${X-{a}}\" @@", true}, {"echo ${X:-a} @@", false},
      {"echo $((1 + 2)) @@", false},  {"echo $( (echo @@) )", false},
      {"echo \"$(echo @@)\"", false}, {"echo '${X-@@}'", false},
      {"echo \\${X-@@}", false},
  };
  for (const Case& c : cases) {
    CommandLine command(Interpreter::posix_shell);
    std::string_view line = c.line;
    std::size_t at = line.find("@@");
    command.write(line.substr(0, at));
    command.insert("a b");
    command.write(line.substr(at + 2));
    EXPECT_EQ(command.unquotable(), c.unquotable) << c.line;
  }
}

}  // namespace
