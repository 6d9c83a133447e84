#include "cli/driver.h"

#include "cli/run_fixture.h"

namespace {

class DriverTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    m.add_file("C:\\WORK\\A.TXT");
    m.add_dir("C:\\WORK\\SUB");
    m.add_file("C:\\WORK\\SUB\\B.TXT");
    m.set_cwd('C', "WORK");
  }
  int run_as(const char* program, const std::vector<std::string>& args,
             const std::string& platform_problem = "") {
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    run_reset(&m);
    int status = 0;
    int ended = ends_with([&] {
      status = run_program(static_cast<int>(texts.size()), argv.data(), platform_problem);
    });
    return ended >= 0 ? ended : status;
  }
};

TEST_F(DriverTest, NoArgumentsWalkTheCurrentDirectory) {
  EXPECT_EQ(run_args({}), 0);
  EXPECT_EQ(m.err, "PROG: Pathwren - Version 2.1.0: Date - June 13, 1990\n");
  EXPECT_EQ(m.out, "c:\\work\\a.txt\nc:\\work\\sub\nc:\\work\\sub\\b.txt\n");
  StartValues values = read_start_values();
  EXPECT_EQ(values.current_dir, "c:\\work\\");
  EXPECT_EQ(values.today, (10 << 9) | (6 << 5) | 13);
  m.out.clear();
  EXPECT_EQ(run_args({"-nr"}), 0);
  EXPECT_EQ(m.out, "c:\\work\\a.txt\nc:\\work\\sub\n");
}

// An argument after the options that belongs to none is no start path: it is said, and
// the run that only prints goes on without it.
TEST_F(DriverTest, OnlyLeadingArgumentsAreStartPaths) {
  EXPECT_EQ(run_args({"SUB", "-s", "-p", "A.TXT"}), 1);
  EXPECT_EQ(m.out, "c:sub\\b.txt\n");
  EXPECT_EQ(err_after_banner(),
            "PROG: A.TXT: not an option nor a value; start paths come before the options\n");
}

// A misplaced argument never widens a run that changes the tree: `-rm junk` would remove
// everything below the current directory. Such a run ends before anything is done; a run
// that only prints, lists or totals goes on, and so does a dry run. Values an option
// takes are not misplaced.
TEST_F(DriverTest, AMisplacedArgumentEndsARunThatChangesTheTree) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
  };
  const std::string misplaced =
      "PROG: junk: not an option nor a value; start paths come before the options\n";
  m.add_drive('D');
  const Case cases[] = {
      {{"-rm", "junk"}, 1, ""},
      {{"-nr", "junk", "-kill"}, 1, ""},
      {{"-rmdir", "junk"}, 1, ""},
      {{"-attr+", "h", "junk"}, 1, ""},
      {{"-mv", "D:\\", "junk"}, 1, ""},
      {{"-cp", "D:\\", "junk"}, 1, ""},
      {{"-exec", "del %p", "junk"}, 1, ""},
      {{"-nr", "-ls", "junk"},
       1,
       "a----w                0 13-Jun-90 12:00 c:\\work\\a.txt\n"
       "-d---w                  13-Jun-90 12:00 c:\\work\\sub\n"},
      {{"-nr", "-sum", "-s", "junk"}, 1, "Total Size =                0\n"},
      // A dry run changes nothing: it goes on, and says what the run would do.
      {{"-nr", "-rm", "junk", "-dry"}, 1, "RM: c:\\work\\a.txt\n"},
  };
  for (const Case& c : cases) {
    m.out.clear();
    m.err.clear();
    m.log.clear();
    m.commands.clear();
    EXPECT_EQ(run_args(c.args), c.status) << c.args[0];
    EXPECT_EQ(err_after_banner(), misplaced) << c.args[0];
    EXPECT_EQ(m.out, c.out) << c.args[0];
    EXPECT_TRUE(m.log.empty()) << c.args[0] << ": " << m.log.front();
    EXPECT_TRUE(m.commands.empty()) << c.args[0];
  }
  // "." and ".." after a copy or move option name its destination.
  m.add_file("C:\\WORK\\SUB\\C.TXT");
  m.set_cwd('C', "WORK\\SUB");
  m.err.clear();
  EXPECT_EQ(run_args({"C.TXT", "-cp", ".."}), 0);
  EXPECT_EQ(err_after_banner(), "");
  EXPECT_NE(m.find_node("C:\\WORK\\C.TXT"), nullptr);
  m.err.clear();
  EXPECT_EQ(run_args({"C.TXT", "-cp", "."}), 0);
  EXPECT_EQ(err_after_banner(), "");
}

TEST_F(DriverTest, DriveListsAreWalkedInOrder) {
  m.add_drive('A');
  m.add_file("A:\\X");
  m.add_drive('B');
  m.add_file("B:\\Y");
  EXPECT_EQ(run_args({"B:", "A:"}), 0);
  EXPECT_EQ(m.out, "b:\\y\na:\\x\n");
}

TEST_F(DriverTest, ProgramNameIsTheBaseNameCutAtItsFirstDot) {
  struct Case {
    const char* program;
    const char* banner_prefix;
  };
  const Case cases[] = {
      {"C:\\UTIL\\PROG.EXE", "PROG: "},
      {"find.v2.exe", "find: "},
      {"C:/UTIL/PW.EXE", "PW: "},
      {"", ": "},
      {"/usr/local/bin/pathwren", "pathwren: "},
      {"./tools.d/pw.exe", "pw: "},
      {"C:\\A\\LONGERNAME.EXE", "LONGERNAME: "},
  };
  for (const Case& c : cases) {
    m.err.clear();
    run_as(c.program, {"-x"});
    EXPECT_EQ(m.err.substr(0, m.err.find("Pathwren")), c.banner_prefix) << c.program;
    EXPECT_NE(m.err.find("\n" + std::string(c.banner_prefix) + "Invalid option: x\n"),
              std::string::npos)
        << c.program;
  }
}

TEST_F(DriverTest, TheBannerPrecedesAnOptionError) {
  EXPECT_EQ(run_args({"-bogus"}), 1);
  EXPECT_EQ(m.err,
            "PROG: Pathwren - Version 2.1.0: Date - June 13, 1990\nPROG: Invalid option: bogus\n");
  EXPECT_EQ(m.out, "");
}

// A run that goes on to the end tells by its status whether everything it was asked to
// do was done: a failure reported on the way, by any routine, makes it 1; a question
// answered No is no failure.
TEST_F(DriverTest, StatusIsOneWhenAFailureWasReported) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::deque<int> keys;
    const char* comspec;
    int status;
  };
  m.add_file("C:\\WORK\\RO.TXT", "r", ATTR_READONLY);
  m.add_drive('D');
  m.add_file("D:\\A.TXT", "old");
  const Case cases[] = {
      {"a listing", {"-ls"}, {}, "C:\\COMMAND.COM", 0},
      {"a removal that fails", {"RO.TXT", "-rm"}, {}, "C:\\COMMAND.COM", 1},
      {"a directory removal that fails", {"SUB", "-nr", "-rmdir"}, {}, "C:\\COMMAND.COM", 1},
      {"an overwrite declined", {"A.TXT", "-cp", "D:\\"}, {'n'}, "C:\\COMMAND.COM", 0},
      {"a move that fails", {"RO.TXT", "-mv", "Q:\\"}, {}, "C:\\COMMAND.COM", 1},
      {"a command without an interpreter", {"A.TXT", "-exec", "type %p"}, {}, "", 1},
      {"a command that runs", {"A.TXT", "-exec", "type %p"}, {}, "C:\\COMMAND.COM", 0},
  };
  for (const Case& c : cases) {
    m.comspec = c.comspec;
    m.keys = c.keys;
    EXPECT_EQ(run_args(c.args), c.status) << c.what << "\n" << m.err;
  }
}

// Found anywhere among the arguments, before any option is read: nothing is walked,
// removed or read from standard input, also when the drives could not be set up.
TEST_F(DriverTest, HelpAndVersionAnswerBeforeAnythingIsDone) {
  struct Case {
    std::vector<std::string> args;
    const char* out_begins;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: PROG [start path ...] [options]\n"},
      {{"--version"}, "PROG 2.1.0\n"},
      {{"SUB", "-rm", "-kill", "--help"}, "Usage: PROG "},
      {{"-name", "-", "--version", "--help"}, "PROG 2.1.0\n"},
      {{"-exec", "--help"}, "Usage: PROG "},
  };
  m.stdin_text = "A.TXT\n\n";
  const std::string tree = m.tree();
  for (const Case& c : cases) {
    m.out.clear();
    m.err.clear();
    EXPECT_EQ(run_args(c.args), 0) << c.args.back();
    EXPECT_EQ(m.out.substr(0, std::string(c.out_begins).size()), c.out_begins) << c.args.back();
    EXPECT_EQ(err_after_banner(), "") << c.args.back();
    EXPECT_EQ(m.tree(), tree);
  }
  // Standard input is still unread.
  m.out.clear();
  EXPECT_EQ(run_args({"-name", "-"}), 0);
  EXPECT_EQ(m.out, "c:\\work\\a.txt\n");

  m.out.clear();
  EXPECT_EQ(run_as("PROG", {"--help"}, "no drives"), 0);
  EXPECT_EQ(m.out.substr(0, 7), "Usage: ");
  m.err.clear();
  EXPECT_EQ(run_args({"--Help"}), 1);
  EXPECT_EQ(err_after_banner(), "PROG: Invalid option: -Help\n");
}

TEST_F(DriverTest, NoMemoryForTheDefaultStartPathEndsTheRun) {
  m.heap_budget = 0;
  EXPECT_EQ(run_args({}), 1);
  EXPECT_EQ(err_after_banner(),
            "PROG: Insufficient memory for Path list.\n    : Not enough memory\n\n");
}

// Whole runs of the program on a machine whose current directory is C:\\.
class ProgramTest : public RunTest {};

struct EndCase {
  int stdout_error;
  std::vector<std::string> args;
  int status;
  const char* err;  // after the banner
};

// The last block of output is written only as the run ends: its failure fails the
// run too.
TEST_F(ProgramTest, AnUnwrittenOutputEndsTheRunWithStatus1) {
  m.add_file("C:\\A.TXT");
  const EndCase cases[] = {
      {0, {"-ls"}, 0, ""},
      {ERR_NOSPC, {"-ls"}, 1, "PROG: Cannot write standard output: No space left on device\n"},
      {ERR_IO, {"-sum"}, 1, "PROG: Cannot write standard output: Input/output error\n"},
      {-1, {}, 1, ""},
      // Nothing to write, nothing failed.
      {ERR_NOSPC, {"-s"}, 0, ""},
  };
  for (const EndCase& c : cases) {
    m.err.clear();
    m.stdout_error = c.stdout_error;
    EXPECT_EQ(run_args(c.args), c.status) << c.stdout_error;
    EXPECT_EQ(err_after_banner(), c.err) << c.stdout_error;
  }
}

TEST_F(ProgramTest, SumCountsEveryEntryAndTheTotalLineIsAlwaysWritten) {
  m.add_file("C:\\SRC\\A", std::string(1500, 'x'));
  m.add_file("C:\\SRC\\B", std::string(2, 'x'));
  m.add_dir("C:\\SRC\\SUB");
  EXPECT_EQ(run_args({"C:\\SRC", "-sum", "-s"}), 0);
  EXPECT_EQ(m.out, "Total Size =            1,502\n");
  m.out.clear();
  m.err.clear();
  // A start path that is not there is said, and the total is written all the same.
  EXPECT_EQ(run_args({"C:\\NONE", "-sum"}), 1);
  EXPECT_EQ(m.out, "Total Size =                0\n");
  EXPECT_EQ(err_after_banner(), "PROG: C:\\NONE: No such file or directory\n");
}

TEST_F(ProgramTest, WholeRunsInOrder) {
  m.add_file("C:\\SRC\\A.C", "x");
  m.add_file("C:\\SRC\\B.H", "x");
  m.add_dir("C:\\SRC\\LIB");
  m.add_file("C:\\SRC\\LIB\\C.C", "x");
  EXPECT_EQ(run_args({"C:\\SRC", "-name", "*.c", "-rm", "-p"}), 0);
  EXPECT_EQ(m.out, "c:\\src\\a.c\nRM: c:\\src\\a.c\nc:\\src\\lib\\c.c\nRM: c:\\src\\lib\\c.c\n");
  EXPECT_NE(m.find_node("C:\\SRC\\B.H"), nullptr);
  EXPECT_EQ(m.find_node("C:\\SRC\\A.C"), nullptr);
}

TEST_F(ProgramTest, EveryEntryRunsItsCommandDirectoriesIncluded) {
  m.add_file("C:\\SRC\\REPORT.TXT", "r");
  m.add_dir("C:\\SRC\\LIB");
  EXPECT_EQ(run_args({"C:\\SRC", "-exec", "echo %p %f %d"}), 0);
  EXPECT_EQ(m.commands, (std::vector<std::string>{"echo c:\\src\\report.txt report.txt c:\\src",
                                                  "echo c:\\src\\lib lib c:\\src"}));
  EXPECT_EQ(m.out, "");
  EXPECT_EQ(err_after_banner(), "");
}

TEST_F(ProgramTest, AnInterpreterThatCannotRunIsReportedOnce) {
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

}  // namespace
