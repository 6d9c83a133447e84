/*
 * Checks how the values after a name or path option become a list of patterns, whether given
 * inline, from an index file or from standard input. Most tests pass arguments to parse on an
 * in-memory machine, then compare the lists in config and the exact text in m.err; a result of -1
 * means that the run was not ended, 1 that it ended with that status. Values are appended, so a
 * test that parses the same option again first starts a fresh config. One test makes whole runs
 * instead, to see which entries a list selects.
 */
#include "cli/name_lists.h"

#include "cli/run_fixture.h"

namespace {

// The working directory is set twice: the machine's own, against which a name such as @a.lst is
// opened, and start.current_dir, against which path patterns are made full. The two must agree for
// the expected paths to hold.
class NameListsTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    m.add_dir("C:\\WORK");
    m.set_cwd('C', "WORK");
    start.current_dir = "c:\\work\\";
  }
  const std::vector<std::string>& names() const { return config.name_patterns.items; }
};

using V = std::vector<std::string>;

TEST_F(NameListsTest, InlineValuesRunUpToTheNextOption) {
  EXPECT_EQ(parse({"-name", "*.C", "readme", "-s"}), -1);
  EXPECT_EQ(names(), (V{"*.c", "readme"}));
  EXPECT_EQ(config.print_mode, 0u);
  config = SearchConfig();
  parse({"-name", "-s"});
  EXPECT_TRUE(names().empty());
  // Path values are folded and resolved against c:\work\, so ..\X climbs one level and becomes
  // c:\x.
  parse({"-fname", "src\\*.c", "..\\X"});
  EXPECT_EQ(config.fname_patterns.items, (V{"c:\\work\\src\\*.c", "c:\\x"}));
}

TEST_F(NameListsTest, OnlyTheFirstArgumentDecidesTheSource) {
  m.add_file("C:\\WORK\\A.LST", "x.c\r\ny.c\n");
  // The index file takes up just one argument, so *.c after it does not join the list. In the
  // reverse order below, @a.lst is an ordinary pattern and no file is opened.
  parse({"-name", "@a.lst", "*.c"});
  EXPECT_EQ(names(), (V{"x.c", "y.c"}));
  config = SearchConfig();
  parse({"-name", "*.c", "@a.lst"});
  EXPECT_EQ(names(), (V{"*.c", "@a.lst"}));
}

TEST_F(NameListsTest, IndexFileLines) {
  std::string line77(77, 'a'), line78(78, 'b');
  // The blank second line must survive as an empty pattern, 77 characters are just allowed, and
  // the last line counts without a line end.
  m.add_file("C:\\WORK\\OK.LST", "One\n\n" + line77 + "\nlast");
  EXPECT_EQ(parse({"-n", "@ok.lst"}), -1);
  EXPECT_EQ(names(), (V{"one", "", line77, "last"}));
  m.add_file("C:\\WORK\\LONG.LST", "fine\n" + line78 + "\n");
  EXPECT_EQ(parse({"-n", "@long.lst"}), 1);
  // The message shows at most 78 characters of the line, so this one appears whole.
  EXPECT_EQ(m.err, "PROG: Index file: long.lst - Line too long\n " + line78 + "\n\n");
  m.err.clear();
  EXPECT_EQ(parse({"-n", "@none.lst"}), 1);
  EXPECT_EQ(m.err, "PROG: I can't find index file: none.lst!\n    : No such file or directory\n\n");
}

TEST_F(NameListsTest, EmptyValueOfAPathListMatchesNothingRatherThanVanishing) {
  m.add_file("C:\\WORK\\P.LST", "\n");
  parse({"-fn", "@p.lst"});
  EXPECT_EQ(config.fname_patterns.items, (V{""}));
}

TEST_F(NameListsTest, StandardInputListsEndAtAnEmptyLine) {
  // Both lists read the same input one after the other: the first takes a.c and b.c and uses up
  // the blank line, the second goes on at x and stops at the end of input.
  m.stdin_text = "A.C\nb.c\n\nx\r\ny\n";
  parse({"-name", "-", "-^fn", "-"});
  EXPECT_EQ(names(), (V{"a.c", "b.c"}));
  EXPECT_EQ(config.not_fname_patterns.items, (V{"c:\\work\\x", "c:\\work\\y"}));
  EXPECT_EQ(m.err, "");
}

struct LineEndCase {
  const char* text;
  V values;  // from an index file; standard input stops at the first empty one
};

TEST_F(NameListsTest, LineEndsAreLineFeedCarriageReturnOrBoth) {
  const std::string line77(77, 'a');
  // In "a\r\r\nb\n" the first carriage return ends a, and the second pairs with the line feed to
  // end an empty line. In "a\n\rb" the two do not pair, so an empty line lies between them.
  const LineEndCase cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      // A lone carriage return ends a line, also the last one.
      {"a\rb\r", {"a", "b"}},
      {"a\r\r\nb\n", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"*.bak\r\n\r\n*.tmp\r\n", {"*.bak", "", "*.tmp"}},
      {"", {}},
  };
  for (const LineEndCase& c : cases) {
    m = MemoryMachine();
    m.add_file("C:\\L.LST", c.text);
    run_reset(&m);
    config = SearchConfig();
    EXPECT_EQ(parse({"-n", "@l.lst"}), -1) << c.text;
    EXPECT_EQ(names(), c.values) << c.text;
    V up_to_empty;
    for (const std::string& v : c.values) {
      if (v.empty()) break;
      up_to_empty.push_back(v);
    }
    MemoryMachine input;
    input.stdin_text = c.text;
    // The run now uses a machine that lives for this pass alone, so it must be pointed back at m
    // before m is used again, at the top of the loop and after it.
    run_reset(&input);
    config = SearchConfig();
    EXPECT_EQ(parse({"-n", "-"}), -1) << c.text;
    EXPECT_EQ(names(), up_to_empty) << c.text;
  }
  // The line end is no part of an index line's 77 characters.
  run_reset(&m);
  config = SearchConfig();
  // Were the carriage return counted, each line would have 78 characters and end the run.
  m.add_file("C:\\L77.LST", line77 + "\r" + line77 + "\r\n");
  EXPECT_EQ(parse({"-n", "@l77.lst"}), -1);
  EXPECT_EQ(names(), (V{line77, line77}));
}

TEST_F(NameListsTest, AStandardInputLineLongerThan32KiBEndsTheRun) {
  const std::string longest(32 * 1024, 'a');
  // The first line has exactly 32768 characters and is taken; the second has one more and ends the
  // run, with the first still in the list.
  m.stdin_text = longest + "\n" + longest + "b\n";
  EXPECT_EQ(parse({"-name", "-"}), 1);
  EXPECT_EQ(names(), (V{longest}));
  EXPECT_EQ(m.err, "PROG: Standard input - Line too long\n");
}

// Standard input that fails (a directory, a closed or write-only stream) ends the run
// with the reason for every list read from it, and never counts as an empty list.
TEST_F(NameListsTest, StandardInputThatCannotBeReadEndsTheRun) {
  struct Case {
    const char* option;
    int error;
    const char* err;
  };
  const Case cases[] = {
      {"-name", ERR_ISDIR, "PROG: Cannot read standard input: Is a directory\n"},
      {"-^name", ERR_ACCES, "PROG: Cannot read standard input: Permission denied\n"},
      {"-fname", ERR_IO, "PROG: Cannot read standard input: Input/output error\n"},
      {"-^fname", ERR_HOST + 9, "PROG: Cannot read standard input: Unknown error\n"},
  };
  for (const Case& c : cases) {
    m.err.clear();
    // A failed read differs from the end of input by its non-zero sys_error.
    faults().fail_input(c.error);
    EXPECT_EQ(parse({c.option, "-"}), 1) << c.option;
    EXPECT_EQ(m.err, c.err);
  }
}

struct ListSelectCase {
  std::vector<std::string> args;
  const char* input;
  const char* out;
};

// A list that was to come from a file or standard input and holds nothing, or holds
// only blank lines, never turns into "every entry".
TEST_F(NameListsTest, AnEmptyIncludeListFromAFileOrInputSelectsNothing) {
  const char* everything =
      "c:\\work\\a.bak\nc:\\work\\.env\nc:\\work\\empty.lst\nc:\\work\\junk.lst\n";
  // In the -fn case with input, the first line is blank, so reading stops before *.bak and the
  // list stays empty. Where @empty.lst is joined by -fn a.*, the path pattern still selects a.bak:
  // an empty list adds nothing but does not veto the other.
  const ListSelectCase cases[] = {
      {{"-name", "@empty.lst"}, "", ""},
      {{"-fname", "@empty.lst"}, "", ""},
      {{"-name", "-"}, "", ""},
      {{"-fn", "-"}, "\r\n*.bak\n", ""},
      {{"-name", "@junk.lst"}, "", "c:\\work\\a.bak\n"},
      {{"-name", "@empty.lst", "-fn", "a.*"}, "", "c:\\work\\a.bak\n"},
      // Given directly, no values mean no restriction; exclusions that are empty
      // exclude nothing.
      {{"-name", "-p"}, "", everything},
      {{"-^name", "@empty.lst"}, "", everything},
  };
  for (const ListSelectCase& c : cases) {
    m = MemoryMachine();
    m.add_file("C:\\WORK\\A.BAK");
    m.add_file("C:\\WORK\\.ENV");
    m.add_file("C:\\WORK\\EMPTY.LST");
    m.add_file("C:\\WORK\\JUNK.LST", "*.bak\r\n\r\n*.tmp\r\n");
    m.set_cwd('C', "WORK");
    m.stdin_text = c.input;
    std::vector<std::string> args = {"."};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run_args(args), 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(m.out, c.out) << ::testing::PrintToString(c.args);
  }
}

TEST_F(NameListsTest, PromptsOnADevice) {
  m.stdin_is_device = true;
  m.stdin_text = "a\n\n";
  parse({"-n", "-"});
  // One prompt comes before a and one before the blank line that ends the list.
  EXPECT_EQ(m.err, "-name: -name: ");
}

TEST_F(NameListsTest, MemoryShortagesWarnAndKeepWhatWasTaken) {
  // Each value costs its length plus 17 bytes.
  m.heap_budget = 18;
  // With 18 bytes, a fits (1 + 17) and b does not. After that c is skipped without a try, which is
  // why a single warning appears.
  EXPECT_EQ(parse({"-name", "a", "b", "c"}), -1);
  EXPECT_EQ(names(), (V{"a"}));
  EXPECT_EQ(m.err, "PROG: - Insufficient memory ofr input list.\n    : Not enough memory\n\n");
  m.err.clear();
  m.heap_used = 0;
  // Here even the first value fails: a becomes c:\work\a, 9 characters, and needs 26 bytes.
  parse({"-fname", "a", "b"});
  EXPECT_EQ(m.err, "PROG: - Insufficient memory for input list.\n    : Not enough memory\n\n");
  m.err.clear();
  m.heap_used = 0;
  m.add_file("C:\\WORK\\M.LST", "a\nb\n");
  // Again 18 bytes are free, enough for a but not for b, where reading of the file stops.
  m.heap_budget = 18 + 100;
  m.heap_used = 100;
  parse({"-^n", "@m.lst"});
  EXPECT_EQ(m.err, "PROG: - Insufficient memory for input list.\n    : Not enough memory\n\n");
  m.err.clear();
  m.heap_used = 100;
  m.stdin_text = "a\nb\n";
  parse({"-^name", "-"});
  EXPECT_EQ(m.err, "PROG: - Insufficient memory for input lst.\n    : Not enough memory\n\n");
}

}  // namespace
