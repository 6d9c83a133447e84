#include "actions/command.h"

#include "actions/dispatch.h"
#include "cli/run_fixture.h"

namespace {

struct ExpandCase {
  const char* command_template;
  const char* path;
  const char* command;
};

TEST(ExpandCommand, CodesLeftToRightEachOnce) {
  MemoryMachine m;
  run_reset(&m);
  const ExpandCase cases[] = {
      {"copy %p a:\\%n.bak", "c:\\src\\report.txt", "copy c:\\src\\report.txt a:\\report.bak"},
      {"%d %e %f %n %p", "c:\\src\\report.txt",
       "c:\\src txt report.txt report c:\\src\\report.txt"},
      {"%D %E %F %N %P", "c:\\src\\report.txt",
       "c:\\src txt report.txt report c:\\src\\report.txt"},
      {"100%% %x %1 % end%", "c:\\a.c", "100%% %x %1 % end%"},
      {"%n%e", "c:\\a.c", "ac"},
      {"%d", "c:\\report.txt", "c:"},
      {"%d|%f", "c:report.txt", "c:|report.txt"},
      // A '%' that a code inserted is never taken for a code.
      {"%f %n", "c:\\src\\50%p.txt", "\"50%p.txt\" \"50%p\""},
      // A dot in a directory's name is never the extension of a name without one.
      {"[%n][%e]", "c:\\src.d\\readme", "[readme][\"\"]"},
      // Several dots: the extension after the last, the name before the first.
      {"[%n][%e]", "c:\\a.tar.gz", "[a][gz]"},
      // Host paths keep their root.
      {"%d", "/x", "/"},
      // Inserted text that the interpreter would read otherwise is quoted.
      {"echo %f", "c:\\a b.txt", "echo \"a b.txt\""},
  };
  for (const ExpandCase& c : cases) {
    EXPECT_EQ(expand_command(c.command_template, c.path), c.command) << c.command_template;
  }
}

class CommandTest : public RunTest {};

TEST_F(CommandTest, EveryEntryRunsItsCommandDirectoriesIncluded) {
  m.add_file("C:\\SRC\\REPORT.TXT", "r");
  m.add_dir("C:\\SRC\\LIB");
  EXPECT_EQ(run_args({"C:\\SRC", "-exec", "echo %p %f %d"}), 0);
  EXPECT_EQ(m.commands, (std::vector<std::string>{"echo c:\\src\\report.txt report.txt c:\\src",
                                                  "echo c:\\src\\lib lib c:\\src"}));
  EXPECT_EQ(m.out, "");
  EXPECT_EQ(err_after_banner(), "");
}

TEST_F(CommandTest, AnInterpreterThatCannotRunIsReportedOnce) {
  m.add_file("C:\\SRC\\A", "a");
  m.add_file("C:\\SRC\\B", "b");
  m.comspec.clear();
  EXPECT_EQ(run_args({"C:\\SRC", "-exec", "echo %p"}), 1);
  EXPECT_EQ(err_after_banner(),
            "PROG: The command interpreter cannot be started: No such file or directory\n");
  // A line longer than DOS's interpreter takes runs nothing either, and says so.
  m.comspec = "C:\\COMMAND.COM";
  m.err.clear();
  EXPECT_EQ(run_args({"C:\\SRC", "-exec", std::string(120, 'x') + " %p"}), 1);
  EXPECT_TRUE(m.commands.empty());
  EXPECT_EQ(err_after_banner(),
            "PROG: The command interpreter cannot be started: File name too long\n");
}

TEST_F(CommandTest, NoMemoryForTheBufferPassesOverThatEntry) {
  m.add_file("C:\\SRC\\A", "a");
  EXPECT_EQ(parse({"-exec", "echo %p"}), -1);
  m.heap_budget = m.heap_used + 100;
  FileEntry e = make_entry("c:\\src\\a");
  act_on_entry(e, config, state);
  out_flush();
  EXPECT_TRUE(m.commands.empty());
  EXPECT_EQ(m.err, "PROG: - Insufficient memory for command.\n    : Not enough memory\n\n");
}

}  // namespace
