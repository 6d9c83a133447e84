#include "actions/command.h"

#include "actions/dispatch.h"
#include "testing/machine_test.h"

namespace {

struct ExpandCase {
  const char* command_template;
  const char* path;
  const char* command;
};

TEST(ExpandCommand, CodesLeftToRightEachOnce) {
  MemoryMachine m;
  start_machine(m);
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
      // Host paths keep their root, and so does a root in the \\?\ form (\\?\C: is the
      // volume).
      {"%d", "/x", "/"},
      {"%d|%f", "\\\\?\\C:\\com1", "\"\\\\?\\C:\\\"|com1"},
      {"%d", "\\\\?\\C:\\dd.\\a", "\"\\\\?\\C:\\dd.\""},
      // Inserted text that the interpreter would read otherwise is quoted.
      {"echo %f", "c:\\a b.txt", "echo \"a b.txt\""},
  };
  for (const ExpandCase& c : cases) {
    EXPECT_EQ(expand_command(c.command_template, c.path), c.command) << c.command_template;
  }
}

class CommandTest : public MachineTest {};

TEST_F(CommandTest, NoMemoryForTheBufferPassesOverThatEntry) {
  m.add_file("C:\\SRC\\A", "a");
  config.print_mode = 0;
  config.exec_command_set = true;
  config.exec_command = std::make_shared<std::string>("echo %p");
  m.heap_budget = m.heap_used + 100;
  FileEntry e = make_entry("c:\\src\\a");
  act_on_entry(e, config, state, console);
  out_flush();
  EXPECT_TRUE(m.commands.empty());
  EXPECT_EQ(m.err, "PROG: - Insufficient memory for command.\n    : Not enough memory\n\n");
}

}  // namespace
