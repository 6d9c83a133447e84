#include "console/messages.h"

#include "console/streams.h"
#include "testing/machine_test.h"

namespace {

class MessagesTest : public MachineTest {};

// A fatal message ends with the newline of its routine: a text that ends in one of its
// own, or has an error line, is followed by an empty line. The program's own messages
// (msg_stop) end with one line end.
TEST_F(MessagesTest, FatalMessagesEndWithTheRoutinesNewline) {
  struct Case {
    void (*say)();
    int error;
    const char* err;
  };
  const Case cases[] = {
      {[] { msg_fatal("Invalid option: %s", "x"); }, 0, "PROG: Invalid option: x\n"},
      {[] { msg_fatal("Size argument required.\n"); }, 0, "PROG: Size argument required.\n\n"},
      // The error line continues the text's line.
      {[] { msg_fatal("\"%s\" - %s", "-lt", "nosuch"); }, ERR_NOENT,
       "PROG: \"-lt\" - nosuch    : No such file or directory\n\n"},
      {[] { msg_fatal("Insufficient memory for Path list.\n"); }, ERR_NOMEM,
       "PROG: Insufficient memory for Path list.\n    : Not enough memory\n\n"},
      {[] { msg_stop("A message of the program's own"); }, 0,
       "PROG: A message of the program's own\n"},
      {[] { msg_stop("A message of the program's own\n"); }, 0,
       "PROG: A message of the program's own\n"},
      {[] { msg_stop("A message of the program's own\n"); }, ERR_NOENT,
       "PROG: A message of the program's own\n    : No such file or directory\n"},
  };
  for (const Case& c : cases) {
    m.err.clear();
    sys_error = c.error;
    EXPECT_EQ(ends_with(c.say), 1) << c.err;
    EXPECT_EQ(m.err, c.err);
  }
}

TEST_F(MessagesTest, WarnReturns) {
  sys_error = ERR_NOMEM;
  msg_warn("Insufficient memory for directory list.\n");
  EXPECT_EQ(m.err, "PROG: - Insufficient memory for directory list.\n    : Not enough memory\n\n");
}

TEST_F(MessagesTest, ReportSplitsItsLineOverBothStreams) {
  sys_error = ERR_ACCES;
  msg_report("Open error on source file: %s", "c:\\a");
  out_flush();
  EXPECT_EQ(m.out, "Open error on source file: c:\\a\n\n");
  EXPECT_EQ(m.err, "          : Permission denied\n");
  EXPECT_EQ(m.transcript, "    Open error on source file: c:\\a\n      : Permission denied\n\n");
  sys_error = 0;
  m.out.clear();
  msg_report("FAILED");
  out_flush();
  EXPECT_EQ(m.out, "FAILED\n");
}

TEST_F(MessagesTest, ErrorLineForAnUnknownNumber) {
  sys_error = 999;
  msg_error_line("    FAILED");
  EXPECT_EQ(m.err, "    FAILED: Unknown error\n");
}

// Every routine that tells of a failure makes the run a failure; a question answered No
// does not.
TEST_F(MessagesTest, FailuresReportedAreRemembered) {
  struct Case {
    const char* what;
    void (*say)();
    bool failure;
  };
  const Case cases[] = {
      {"error line", [] { msg_error_line("    FAILED"); }, true},
      {"report", [] { msg_report("Open error on source file: %s", "c:\\a"); }, true},
      {"warning", [] { msg_warn("Insufficient memory for command.\n"); }, true},
      {"error", [] { msg_error("Cannot read directory %s: %s", "c:\\x", "Permission denied"); },
       true},
      {"question answered No", [] { msg_confirm("Overwrite "); }, false},
  };
  for (const Case& c : cases) {
    messages_start();
    m.keys = {'n'};
    c.say();
    EXPECT_EQ(run_failed(), c.failure) << c.what;
  }
  messages_start();
  EXPECT_FALSE(run_failed());
  m.err.clear();
  msg_error("Cannot read directory %s: %s", "c:\\x", "Permission denied");
  EXPECT_EQ(m.err, "PROG: Cannot read directory c:\\x: Permission denied\n");
}

struct Answer {
  std::vector<int> keys;
  int status;  // -1: the question was answered
  int result;
  const char* err;
};

TEST_F(MessagesTest, ConfirmReadsSingleKeys) {
  const std::string q = "    Overwrite ('Y', 'N' or A)bort)? ";
  const Answer answers[] = {
      {{'y'}, -1, 1, "Y\n"},
      {{'N'}, -1, 0, "N\n"},
      {{'a'}, 1, 0, ""},
      {{'q', 'n'}, -1, 0, "Q is invalid.\n \a    Overwrite ('Y', 'N' or A)bort)? N\n"},
  };
  for (const Answer& a : answers) {
    m.err.clear();
    m.keys.assign(a.keys.begin(), a.keys.end());
    int result = -1;
    EXPECT_EQ(ends_with([&] { result = msg_confirm("Overwrite "); }), a.status);
    if (a.status < 0) {
      EXPECT_EQ(result, a.result);
    }
    EXPECT_EQ(m.err, q + a.err);
  }
}

// Answers from a pipe or a file come one a line: the line ends between them (LF, or CR
// LF from Windows) are passed over, so `yes |` answers every question. On a terminal
// Enter is a key like any other, and invalid.
TEST_F(MessagesTest, LineEndsBetweenPipedAnswersArePassedOver) {
  const std::string q = "    Overwrite ('Y', 'N' or A)bort)? ";
  m.keys = {'y', '\n', '\r', '\n', 'n', '\n'};
  EXPECT_EQ(msg_confirm("Overwrite "), 1);
  EXPECT_EQ(msg_confirm("Overwrite "), 0);
  EXPECT_EQ(m.err, q + "Y\n" + q + "N\n");
  // Only line ends: the input ends at the question.
  m.err.clear();
  EXPECT_EQ(ends_with([] { msg_confirm("Overwrite "); }), 1);
  EXPECT_EQ(m.err, q + "\nPROG: no answer: end of input\n");
  m.err.clear();
  m.stdin_is_terminal = true;
  m.keys = {'\n', 'y'};
  EXPECT_EQ(msg_confirm("Overwrite "), 1);
  EXPECT_EQ(m.err, q + "? is invalid.\n \a" + q + "Y\n");
}

// A function key gives 0 and its code: each is judged as a key of its own.
TEST_F(MessagesTest, FunctionKeyIsAskedAgain) {
  m.keys = {0, 'y'};
  int result = -1;
  EXPECT_EQ(ends_with([&] { result = msg_confirm("Overwrite "); }), -1);
  EXPECT_EQ(result, 1);
  std::string q = "    Overwrite ('Y', 'N' or A)bort)? ";
  EXPECT_EQ(m.err, q + "? is invalid.\n \a" + q + "Y\n");
}

// From a stream that is no terminal (/dev/zero), keys that are no answer end the question
// after 100 in a row, as the end of input does; line ends between them are no keys. A
// terminal is asked again for as long as its user types.
TEST_F(MessagesTest, EndlessInvalidKeysEndAQuestionFromAStream) {
  const std::string q = "    Overwrite ('Y', 'N' or A)bort)? ";
  std::string asked;
  for (int k = 0; k < 99; ++k) asked += q + "? is invalid.\n \a";
  asked += q + "? is invalid.\nPROG: no answer: 100 invalid keys in a row\n";
  for (int k = 0; k < 150; ++k) {
    m.keys.push_back(0);
    m.keys.push_back('\n');
  }
  EXPECT_EQ(ends_with([] { msg_confirm("Overwrite "); }), 1);
  EXPECT_EQ(m.err, asked);
  // 99 and then an answer: the question is answered.
  m.keys.assign(99, 'q');
  m.keys.push_back('y');
  EXPECT_EQ(ends_with([] { EXPECT_EQ(msg_confirm("Overwrite "), 1); }), -1);
  m.stdin_is_terminal = true;
  m.keys.assign(150, 0);
  m.keys.push_back('n');
  EXPECT_EQ(ends_with([] { EXPECT_EQ(msg_confirm("Overwrite "), 0); }), -1);
}

// Standard input that cannot be read at a question ends the run with the reason, on the
// question's line end, whatever the stream is.
TEST_F(MessagesTest, InputThatCannotBeReadAtAQuestionEndsTheRun) {
  for (bool terminal : {false, true}) {
    m.err.clear();
    m.stdin_is_terminal = terminal;
    faults().fail_input(ERR_ISDIR);
    EXPECT_EQ(ends_with([] { msg_confirm("Overwrite "); }), 1);
    EXPECT_EQ(m.err,
              "    Overwrite ('Y', 'N' or A)bort)? \nPROG: Cannot read standard input: Is a "
              "directory\n");
  }
}

// Whatever a message echoes from outside (names, values, lines, keys) shows its control
// bytes as '?'; the message's own line ends stay.
TEST_F(MessagesTest, MessagesEchoControlBytesAsQuestionMarks) {
  struct Case {
    const char* what;
    void (*say)();
    const char* err;
    const char* out;
  };
  const Case cases[] = {
      {"fatal", [] { msg_usage("Invalid option: %s", "a\x1b[2J\x7f\tb\n"); },
       "PROG: Invalid option: a?[2J??b?\n", ""},
      {"fatal, two lines of its own",
       [] { msg_usage("Index file: %s - Line too long\n %s\n", "x\ry", "\x1b]0;t\x07"); },
       "PROG: Index file: x?y - Line too long\n ?]0;t?\n\n", ""},
      {"warning", [] { msg_warn("Insufficient memory for \"%s\".", "-n\x1b"); },
       "PROG: - Insufficient memory for \"-n?\".\n", ""},
      {"report", [] { msg_report("Open error on source file: %s", "c:\\\x1b"); }, "    ",
       "Open error on source file: c:\\?\n"},
      {"error", [] { msg_error("%s: not an option nor a value", "\x01x"); },
       "PROG: ?x: not an option nor a value\n", ""},
      {"error, a key", [] { msg_error("%c%s", 0x1b, "\x9b\xc3\xa9"); }, "PROG: ?\x9b\xc3\xa9\n",
       ""},
      {"question", [] { msg_confirm("Directory %s does not exist.  Create it ", "c:\\\x1b"); },
       "    Directory c:\\? does not exist.  Create it ('Y', 'N' or A)bort)? ? is invalid.\n "
       "\a    Directory c:\\? does not exist.  Create it ('Y', 'N' or A)bort)? N\n",
       ""},
  };
  for (const Case& c : cases) {
    m.err.clear();
    m.out.clear();
    sys_error = 0;
    m.keys = {0x1b, 'n'};
    ends_with(c.say);
    EXPECT_EQ(m.err, c.err) << c.what;
    EXPECT_EQ(m.out, c.out) << c.what;
  }
}

TEST_F(MessagesTest, EndOfInputAtAQuestionEndsTheRun) {
  EXPECT_EQ(ends_with([] { msg_confirm("Overwrite "); }), 1);
  EXPECT_EQ(m.err, "    Overwrite ('Y', 'N' or A)bort)? \nPROG: no answer: end of input\n");
}

TEST_F(MessagesTest, OutputIsFlushedBeforeAQuestion) {
  out_write("COPY: a TO b\n");
  m.keys = {'y'};
  msg_confirm("Overwrite ");
  EXPECT_EQ(m.transcript, "COPY: a TO b\n    Overwrite ('Y', 'N' or A)bort)? Y\n");
}

}  // namespace
