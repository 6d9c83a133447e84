#include "console/messages.h"

#include "console/streams.h"
#include "testing/machine_test.h"

namespace {

class MessagesTest : public MachineTest {};

// A fatal message ends with one line end, whether its text has one of its own and
// whether an error line follows: never with an empty line.
TEST_F(MessagesTest, FatalMessagesNeverEndWithAnEmptyLine) {
  struct Case {
    const char* text;
    int error;
    const char* err;
  };
  const Case cases[] = {
      {"Invalid option: x", 0, "PROG: Invalid option: x\n"},
      {"Insufficient memory for Path list.\n", 0, "PROG: Insufficient memory for Path list.\n"},
      // The error line continues the text's line.
      {"\"-lt\" - nosuch", ERR_NOENT, "PROG: \"-lt\" - nosuch    : No such file or directory\n"},
      {"Insufficient memory for Path list.\n", ERR_NOMEM,
       "PROG: Insufficient memory for Path list.\n    : Not enough memory\n"},
  };
  for (const Case& c : cases) {
    m.err.clear();
    sys_error = c.error;
    EXPECT_EQ(ends_with([&] { msg_fatal("%s", c.text); }), 1) << c.text;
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
  EXPECT_EQ(m.err, q + "\n is invalid.\n \a" + q + "Y\n");
}

// A function key gives 0 and its code: each is judged as a key of its own.
TEST_F(MessagesTest, FunctionKeyIsAskedAgain) {
  m.keys = {0, 'y'};
  int result = -1;
  EXPECT_EQ(ends_with([&] { result = msg_confirm("Overwrite "); }), -1);
  EXPECT_EQ(result, 1);
  std::string q = "    Overwrite ('Y', 'N' or A)bort)? ";
  EXPECT_EQ(m.err, q + std::string(1, '\0') + " is invalid.\n \a" + q + "Y\n");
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
