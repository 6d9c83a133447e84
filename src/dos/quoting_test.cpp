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
      {I::cmd, "C:\\SRC\\MAIN.C", "\"C:\\SRC\\MAIN.C\""},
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
