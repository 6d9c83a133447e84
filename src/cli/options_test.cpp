/*
 * Runs argument lists through the option parser and compares what it leaves behind: the filled
 * SearchConfig, the text on standard error, and the status parse gives, which is -1 when the
 * parser returns and the exit status when it ends the run. Most checks are tables of cases walked
 * in a loop. The fixture's config, start values and fake machine m live through a whole test and
 * the parser adds to the config it is given, so a loop that compares flags starts each case with a
 * fresh SearchConfig, and one that compares messages clears m.err first.
 */
#include "cli/options.h"

#include "cli/run_fixture.h"
#include "dos/dos_stamp.h"

namespace {

class OptionsTest : public RunTest {};

// A command line that must end the run with status 1, and the exact text it leaves on standard
// error, prefix and line ends included.
struct Refusal {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(OptionsTest, CommandLineErrorsEndTheRunWithTheirOwnMessage) {
  // The messages for -size and -exec end in two newlines because their format strings carry one of
  // their own; "Invalid option" has none and ends in one. For -size, a '-' with no digit after it
  // counts as a missing value, so "-x" gives "Size argument required", while "x" and "+5" start
  // with neither a digit nor '-' and are called invalid. A lone "-" leaves an empty keyword, which
  // runs on to the table's last row, the one with no reader.
  const Refusal cases[] = {
      {{"-NAME"}, "PROG: Invalid option: NAME\n"},
      {{"-nam"}, "PROG: Invalid option: nam\n"},
      {{"-name:"}, "PROG: Invalid option: name:\n"},
      {{"-"}, "PROG: Invalid option: \n"},
      {{"-size"}, "PROG: \"-size\" Size argument required.\n\n"},
      {{"-size", ""}, "PROG: \"-size\" Size argument required.\n\n"},
      {{"-size", "-"}, "PROG: \"-size\" Size argument required.\n\n"},
      {{"-size", "-x"}, "PROG: \"-size\" Size argument required.\n\n"},
      {{"-size", "x"}, "PROG: \"-size\" Invalid size - x\n\n"},
      {{"-size", "+5"}, "PROG: \"-size\" Invalid size - +5\n\n"},
      {{"-exec"}, "PROG: \"-exec\" Command required.\n\n"},
      {{"-ex", "-s"}, "PROG: \"-ex\" Command required.\n\n"},
      {{"-exec", ""}, "PROG: \"-exec\" Command required.\n\n"},
      {{"-attr"}, "PROG: \"-attr\" must be followed by a list of attributes.\n"},
      {{"-attr", "-s"}, "PROG: \"-attr\" must be followed by a list of attributes.\n"},
      {{"-attr+", "rx"}, "PROG: \"-attr+\" Invalid attribute: rx\n"},
      {{"-exist"}, "PROG: \"-exist\" requires a directory argument.\n"},
      {{"-^comp", "-s"}, "PROG: \"-^comp\" requires a directory argument.\n"},
      {{"-gt"}, "PROG: \"-gt\" requires a filename argument.\n"},
      {{"-cp", ""}, "PROG: \"-cp\" requires a directory argument.\n"},
  };
  // The config is not renewed here: each of these lines ends the run inside the argument loop,
  // before refuse_mistakes looks at what earlier cases left.
  for (const Refusal& c : cases) {
    m.err.clear();
    EXPECT_EQ(parse(c.args), 1) << c.args[0];
    EXPECT_EQ(m.err, c.message) << c.args[0];
    EXPECT_EQ(m.out, "");
  }
}

TEST_F(OptionsTest, EveryKeywordIsKnownWithCaseCountingAndNoAbbreviation) {
  // The eight options from -lt to -gedate fill a FileEntry from this file while the command line
  // is read; the cases spell its name in lower case.
  m.add_file("C:\\REF.TXT");
  const std::vector<std::vector<std::string>> accepted = {
      {"-name"},
      {"-n"},
      {"-^name"},
      {"-^n"},
      {"-fname"},
      {"-fn"},
      {"-^fname"},
      {"-^fn"},
      {"-s"},
      {"-p"},
      {"-ls"},
      {"-ld"},
      {"-rm"},
      {"-rma"},
      {"-attr", "a"},
      {"-^attr", "h"},
      {"-attr+", "r"},
      {"-attr-", "s"},
      {"-nr"},
      {"-cp"},
      {"-mv"},
      {"-si"},
      {"-be"},
      {"-size", "1"},
      {"-rmdir"},
      {"-exec", "x"},
      {"-ex", "x"},
      {"-t"},
      {"-sum"},
      {"-exist", "d"},
      {"-^exist", "d"},
      {"-comp", "d"},
      {"-^comp", "d"},
      {"-lt", "ref.txt"},
      {"-le", "ref.txt"},
      {"-gt", "ref.txt"},
      {"-ge", "ref.txt"},
      {"-ltdate", "ref.txt"},
      {"-ledate", "ref.txt"},
      {"-gtdate", "ref.txt"},
      {"-gedate", "ref.txt"},
      {"-re"},
      {"-^dir"},
      {"-^d"},
      {"-mt"},
      {"-ct"},
      {"-cto"},
      {"-cpo"},
      {"-kill"},
  };
  // These 49 and the three checked below make up the 52 keywords of the option table. The lists
  // are kept by hand, so a keyword added to the table needs its own entry here.
  EXPECT_EQ(accepted.size(), 49u);
  for (const auto& args : accepted) {
    // Each on its own: some options may not go together.
    config = SearchConfig();
    EXPECT_EQ(parse(args), -1) << args[0];
  }
  // The tool's own, in the same form.
  for (const char* own : {"-md", "-dry", "-print0"}) {
    config = SearchConfig();
    EXPECT_EQ(parse({own}), -1) << own;
  }
  // The lookup compares the whole keyword with case counting, so neither a shortened "-k" nor a
  // lengthened "-sums" finds a row.
  for (const char* refused : {"-LS", "-Kill", "-k", "-sums", "-^"}) {
    EXPECT_EQ(parse({refused}), 1) << refused;
  }
}

struct PrintCase {
  std::vector<std::string> args;
  // PRINT_DEFAULT is 1 and PRINT_FORCED is 2, so 0 means no paths are printed and 2 means they are
  // printed although an action was given.
  unsigned print_mode;
};

TEST_F(OptionsTest, PrintModeFollowsTheActionsAsked) {
  // Order counts for -s alone: it sets the mode to 0, so "-s -p" ends at 2 but "-p -s" at 0. An
  // action clears just the default bit, which is why "-ls -p" and "-rm -p" both give 2. Conditions
  // and modifiers such as -attr, -sum, -t and -dry leave the 1 in place.
  const PrintCase cases[] = {
      {{}, 1},
      {{"-s", "-p"}, 2},
      {{"-p", "-s"}, 0},
      {{"-ls", "-p"}, 2},
      {{"-ls"}, 0},
      {{"-rm"}, 0},
      {{"-rm", "-p"}, 2},
      {{"-sum"}, 1},
      {{"-re", "-t", "-nr"}, 1},
      {{"-cp"}, 0},
      {{"-mt", "d"}, 0},
      {{"-kill"}, 0},
      {{"-attr", "r"}, 1},
      {{"-attr-", "r"}, 0},
      {{"-exec", "x"}, 0},
      {{"-print0"}, 0},
      {{"-print0", "-p"}, 2},
      {{"-dry"}, 1},
      {{"-rm", "-dry"}, 0},
      {{"-md"}, 1},
  };
  for (const PrintCase& c : cases) {
    config = SearchConfig();
    parse(c.args);
    EXPECT_EQ(config.print_mode, c.print_mode) << ::testing::PrintToString(c.args);
  }
}

struct DetailsCase {
  std::vector<std::string> args;
  bool reads_details;
  // Both defaults are false, so a row with a single value expects neither attributes nor a filter.
  bool reads_attributes = false;
  bool selects = false;  // a condition: the filter must judge every entry
};

// The directory search fills in size, date, time and attributes only when an option
// reads them, and the filter judges entries only when a condition was given; an option
// left out of this would act on zeros, or take every entry.
TEST_F(OptionsTest, OptionsThatReadEntryDetailsAskTheSearchForThem) {
  m.add_file("C:\\REF.TXT");
  m.add_dir("C:\\D");
  const DetailsCase cases[] = {
      {{"-ls"}, true, true},
      {{"-ld"}, true, true},
      {{"-sum"}, true},
      {{"-size", "1"}, true, false, true},
      {{"-si"}, true, false, true},
      {{"-be", "12-25-90"}, true, false, true},
      {{"-si", "x"}, true, false, true},
      {{"-attr", "r"}, false, true, true},
      {{"-^attr", "h"}, false, true, true},
      {{"-attr+", "a"}, false, true},
      {{"-attr-", "a"}, false, true},
      {{"-comp", "d"}, true, false, true},
      {{"-^comp", "d"}, true, false, true},
      {{"-lt", "ref.txt"}, true, false, true},
      {{"-le", "ref.txt"}, true, false, true},
      {{"-gt", "ref.txt"}, true, false, true},
      {{"-ge", "ref.txt"}, true, false, true},
      {{"-ltdate", "ref.txt"}, true, false, true},
      {{"-ledate", "ref.txt"}, true, false, true},
      {{"-gtdate", "ref.txt"}, true, false, true},
      {{"-gedate", "ref.txt"}, true, false, true},
      {{"-name", "a", "-ls"}, true, true, true},
      // Names, kinds and paths come with every search.
      {{}, false},
      {{"-name", "*.c", "-^n", "x"}, false, false, true},
      {{"-fn", "x", "-^fn", "y"}, false, false, true},
      {{"-rm"}, false},
      {{"-rma"}, false},
      {{"-rmdir"}, false},
      {{"-kill"}, false},
      {{"-exist", "d"}, false, false, true},
      {{"-^exist", "d"}, false, false, true},
      {{"-s", "-p", "-re", "-t", "-nr"}, false},
      {{"-^dir", "x"}, false},
      {{"-exec", "x"}, false},
  };
  for (const DetailsCase& c : cases) {
    // The parser sets these flags to true and never back to false, so without a fresh config the
    // first -ls would make every later row that expects false fail.
    config = SearchConfig();
    EXPECT_EQ(parse(c.args), -1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(config.reads_details, c.reads_details) << ::testing::PrintToString(c.args);
    EXPECT_EQ(config.reads_attributes, c.reads_attributes) << ::testing::PrintToString(c.args);
    EXPECT_EQ(config.selects, c.selects) << ::testing::PrintToString(c.args);
  }
}

struct SizeCase {
  const char* value;
  int mode;
  // The number without its sign; a leading '-' shows in the mode, so "-100" is SIZE_AT_MOST with
  // 100.
  std::int64_t limit;
};

TEST_F(OptionsTest, SizeValues) {
  // The row of nines shows the clamp. Digits are added while the value is below INT64_MAX / 10 -
  // 9, about 9.2e17: eighteen nines still fit, the nineteenth turns the value into INT64_MAX, and
  // it stays there for the digits that follow.
  const SizeCase cases[] = {
      {"100", SIZE_AT_LEAST, 100},
      {"-100", SIZE_AT_MOST, 100},
      {"12k", SIZE_AT_LEAST, 12},
      {"-0", SIZE_AT_MOST, 0},
      {"0", SIZE_AT_LEAST, 0},
      // Past 32 bits the bound stays exact: hosts have files of many gigabytes.
      {"5000000000", SIZE_AT_LEAST, 5000000000LL},
      {"99999999999999999999999", SIZE_AT_LEAST, INT64_MAX},
  };
  for (const SizeCase& c : cases) {
    config = SearchConfig();
    EXPECT_EQ(parse({"-size", c.value}), -1);
    EXPECT_EQ(config.size_mode, c.mode) << c.value;
    EXPECT_EQ(config.size_limit, c.limit) << c.value;
  }
  // The reader takes one argument, so "7" belongs to no option. It is reported, but a search that
  // changes nothing goes on, and the bound stays 5.
  config = SearchConfig();
  EXPECT_EQ(parse({"-size", "5", "7"}), -1);
  EXPECT_EQ(config.size_limit, 5);
}

struct MistakeCase {
  std::vector<std::string> args;
  int status;  // -1: the parse returns
  std::string err;
};

// What the command line cannot have meant ends the run once the line is read, before
// anything is done; a value that reads otherwise than it looks is said, and the run goes on.
TEST_F(OptionsTest, MistakesAreRefusedOrSaid) {
  // A fixed today decides which dates count as later: 5 January 2027 is noted, 4 January is not.
  start.today = pack_date(2027, 1, 4);
  const std::string hint =
      ": a name holds no '\\' or ':'; start paths come before the options, and path patterns "
      "belong to -fname\n";
  // The years follow from a date field that counts from 1980 in seven bits: 23 - 80 is -57, plus
  // 128 is 71, and 1980 + 71 is 2051. In the same way 27 gives 2055 and 0 gives 2028. The rows
  // with -rmdir and -cp, and with -mt, pass because refuse_mistakes looks at the flags for
  // removing files, not at remove_dirs.
  std::vector<MistakeCase> cases = {
      {{"-name", "*.bak", "C:\\S3\\TARGET", "-rm"}, 1, "PROG: \"-name\" c:\\s3\\target" + hint},
      {{"-n", "a", "-^n", "d:x"}, 1, "PROG: \"-^name\" d:x" + hint},
      {{"-name", "*.c", "-fname", "c:\\*.c", "-^fname", "x\\y"}, -1, ""},
      {{"-rmdir", "-cp"}, -1, ""},
      {{"-rm", "-exec", "x"}, -1, ""},
      {{"-kill"}, -1, ""},
      {{"-mt"}, -1, ""},
      {{"-size", "10MB"}, -1, "PROG: \"-size\" 10MB: read as 10 bytes; sizes are in bytes\n"},
      {{"-size", "-1k"}, -1, "PROG: \"-size\" -1k: read as 1 byte; sizes are in bytes\n"},
      {{"-size", "100"}, -1, ""},
      {{"-be", "12-31-23"}, -1, "PROG: \"-be\" 12-31-23 is 31-Dec-2051\n"},
      {{"-si", "010527"}, -1, "PROG: \"-si\" 010527 is 5-Jan-2055\n"},
      {{"-si", "1/5/2027"}, -1, "PROG: \"-si\" 1/5/2027 is 5-Jan-2027\n"},
      {{"-si", "0-0-0"}, -1, "PROG: \"-si\" 0-0-0 is 0-\?\?\?-2028\n"},
      {{"-si", "1-4-2027", "-be", "99", "-si"}, -1, ""},
  };
  // All 18 pairs of a file removal and a copy or move. The copy option comes first and is followed
  // by another option, so its destination is the current directory and the removal is still read
  // as an option. The refusal comes after the whole line is read, so it does not depend on which
  // of the two was typed first.
  for (const char* removal : {"-rm", "-rma", "-kill"}) {
    for (const char* copy : {"-cp", "-ct", "-cpo", "-cto", "-mv", "-mt"}) {
      cases.push_back({{copy, removal},
                       1,
                       "PROG: -rm, -rma and -kill cannot go with a copy or a move: each file "
                       "would be removed before it is copied; -mv and -mt move files\n"});
    }
  }
  for (const MistakeCase& c : cases) {
    config = SearchConfig();
    m.err.clear();
    EXPECT_EQ(parse(c.args), c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(m.err, c.err) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(OptionsTest, CommandIsKeptWholeAndTheLastWins) {
  // Each -exec or -ex replaces the stored command, unlike the name lists, which grow. The command
  // is one argument, kept with its spaces and '>'.
  EXPECT_EQ(parse({"-exec", "echo %p > nul", "-ex", "type %f"}), -1);
  EXPECT_TRUE(config.exec_command_set);
  EXPECT_EQ(*config.exec_command, "type %f");
}

TEST_F(OptionsTest, NoMemoryForTheCommandEndsTheRun) {
  // The reader asks for the length plus one, 8 for "echo %p", which a budget of 3 cannot give.
  m.heap_budget = 3;
  EXPECT_EQ(parse({"-exec", "echo %p"}), 1);
  EXPECT_EQ(m.err, "PROG: Insufficient memory for command.\n    : Not enough memory\n\n");
}

TEST_F(OptionsTest, ExcludedDirectoriesRunUpToTheNextOption) {
  m.add_dir("C:\\WORK");
  // The machine's own current directory and start.current_dir must agree: expand_path_arg is
  // handed the latter, while full_path gets nothing but the path.
  m.set_cwd('C', "WORK");
  start.current_dir = "c:\\work\\";
  // Kept as full paths in lower case, so that every spelling of a directory excludes it.
  EXPECT_EQ(parse({"-^dir", "x", "\\Y", ".\\z\\..\\Q", "-s", "z"}), -1);
  // The list ends at -s, so the last "z" is not a fourth directory but a stray argument, which is
  // reported and does not end a run that changes nothing.
  EXPECT_EQ(config.excluded_dirs.items,
            (std::vector<std::string>{"c:\\work\\x\\", "c:\\y\\", "c:\\work\\q\\"}));
  EXPECT_EQ(config.print_mode, 0u);
  // With no values -^d adds nothing; the three directories are still there because the config was
  // not renewed.
  EXPECT_EQ(parse({"-^d"}), -1);
  EXPECT_EQ(config.excluded_dirs.items.size(), 3u);
}

TEST_F(OptionsTest, CombinedOptionsSetTheirFlags) {
  // This test adds no such directory. The check of the destination climbs from c:\work\d through
  // c:\work to the root of the drive, and accepts the path because each missing level could be
  // made.
  start.current_dir = "c:\\work\\";
  parse({"-cp", "D", "-t"});
  SearchConfig a = config;
  config = SearchConfig();
  parse({"-ct", "D"});
  EXPECT_EQ(a.dest_dir, "c:\\work\\d");
  EXPECT_EQ(config.dest_dir, a.dest_dir);
  EXPECT_TRUE(config.copy_files && config.keep_tree && a.copy_files && a.keep_tree);
  EXPECT_EQ(config.print_mode, a.print_mode);
  config = SearchConfig();
  parse({"-cto", "d"});
  EXPECT_TRUE(config.keep_time && config.keep_tree && config.copy_files);
  config = SearchConfig();
  parse({"-cpo", "d"});
  // What sets -cpo apart from -cto is the tree: the copy is flat, so keep_tree must stay false.
  EXPECT_TRUE(config.keep_time && !config.keep_tree && config.copy_files);
  config = SearchConfig();
  parse({"-mt", "d"});
  EXPECT_TRUE(config.keep_tree && config.remove_dirs && config.move_files);
  config = SearchConfig();
  parse({"-kill"});
  EXPECT_TRUE(config.remove_files && config.remove_dirs);
}

TEST_F(OptionsTest, ListsGrowWithEveryOccurrence) {
  parse({"-name", "A", "-name", "b", "-n", "*.C", "readme"});
  // -name and its alias -n fill one list, in the order typed, and the patterns are kept in lower
  // case.
  EXPECT_EQ(config.name_patterns.items, (std::vector<std::string>{"a", "b", "*.c", "readme"}));
}

struct DestCase {
  std::vector<std::string> args;
  // Goes into start.current_dir, so it has to be lower case and end in a backslash; the step for
  // ".." drops that last character before it looks for the parent.
  const char* current;
  const char* dest;
};

TEST_F(OptionsTest, DestinationArgument) {
  m.add_dir("C:\\WORK\\SRC");
  // Without this drive the "A:\" case would be refused as an invalid drive.
  m.add_drive('A');
  const DestCase cases[] = {
      {{"-cp"}, "c:\\work\\src\\", "c:\\work\\src\\"},
      {{"-cp", "-nr"}, "c:\\work\\src\\", "c:\\work\\src\\"},
      {{"-cp", "."}, "c:\\work\\src\\", "c:\\work\\src\\"},
      {{"-cp", ".."}, "c:\\work\\src\\", "c:\\work\\"},
      {{"-cp", ".."}, "c:\\work\\", "c:\\"},
      {{"-cp", ".."}, "c:\\", "c:\\"},
      {{"-mv", "SUB"}, "c:\\work\\", "c:\\work\\sub"},
      {{"-mv", "A:\\"}, "c:\\work\\", "a:"},
  };
  for (const DestCase& c : cases) {
    config = SearchConfig();
    start.current_dir = c.current;
    EXPECT_EQ(parse(c.args), -1);
    EXPECT_EQ(config.dest_dir, c.dest) << c.args[0] << " at " << c.current;
    EXPECT_TRUE(config.copy_files || config.move_files);
  }
  config = SearchConfig();
  // An argument that starts with '-' is never taken as the destination; recurse being off shows
  // that -nr was read as an option.
  parse({"-cp", "-nr"});
  EXPECT_FALSE(config.recurse);
}

// A destination that cannot be a directory is refused when the command line is read: a
// file, a drive that does not exist, a level below a file, a name Windows would not make.
// One that is missing is made by the copy, after a question.
TEST_F(OptionsTest, DestinationsThatCannotBeEndTheRun) {
  m.add_file("C:\\WORK\\MAIN.C");
  m.add_dir("C:\\WORK\\BAK");
  start.current_dir = "c:\\work\\";
  // Levels are checked from the deepest up. For NEW\BAK. the last name already fails, while for
  // C:\*.C\X the name x passes and its parent is refused. The message shows the whole destination,
  // whichever level failed, and a drive's root is shown without its backslash, as "q:".
  const Refusal cases[] = {
      {{"-cp", "MAIN.C"},
       "PROG: \"-cp\" Invalid destination: c:\\work\\main.c - Not a directory\n"},
      {{"-ct", "c:\\work\\main.c\\sub"},
       "PROG: \"-ct\" Invalid destination: c:\\work\\main.c\\sub - Not a directory\n"},
      {{"-mv", "Q:\\BAK"}, "PROG: \"-mv\" Invalid destination: q:\\bak - Invalid drive\n"},
      {{"-mt", "Q:"}, "PROG: \"-mt\" Invalid destination: q: - Invalid drive\n"},
      {{"-cpo", "Q:X"}, "PROG: \"-cpo\" Invalid destination: q: - Invalid drive\n"},
      {{"-cp", "NEW\\BAK."},
       "PROG: \"-cp\" Invalid destination: c:\\work\\new\\bak. - Invalid file name\n"},
      {{"-cp", "C:\\*.C\\X"},
       "PROG: \"-cp\" Invalid destination: c:\\*.c\\x - Invalid file name\n"},
  };
  for (const Refusal& c : cases) {
    m.err.clear();
    EXPECT_EQ(parse(c.args), 1) << c.args[1];
    EXPECT_EQ(m.err, c.message);
  }
  for (const char* fine : {"BAK", "BAK\\NEW\\DEEPER", "C:\\", "\\BAK"}) {
    m.err.clear();
    EXPECT_EQ(parse({"-cp", fine}), -1) << fine;
    EXPECT_EQ(m.err, "");
  }
}

}  // namespace
