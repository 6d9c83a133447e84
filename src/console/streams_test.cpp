/*
 * Drives the stream functions against the test machine `m` and checks what reaches it, how often
 * and in what order. Text for standard output stays in the buffer until a flush, so most cases
 * call out_flush or err_write before they compare. `m.transcript` shows both streams interleaved,
 * which `m.out` and `m.err` alone cannot.
 */
#include "console/streams.h"

#include "testing/machine_test.h"

namespace {

class StreamsTest : public MachineTest {};

TEST_F(StreamsTest, AFileOrPipeGetsOneWritePerBlock) {
  for (int i = 0; i < 5000; ++i) out_write("c:\\src\\some\\file.txt\n");
  out_flush();
  EXPECT_EQ(m.out.size(), 5000u * 21);
  // The first write comes after 3,120 lines (65,520 bytes), since the 16 bytes left cannot take
  // another 21.
  EXPECT_EQ(m.stdout_writes, 2);  // 105,000 bytes: one full 64 KiB block and the rest
}

TEST_F(StreamsTest, ATerminalGetsEachLineAtOnce) {
  m.stdout_is_terminal = true;
  // Line mode is chosen only here, so the changed terminal flag needs a new start.
  streams_start();
  out_write("one\n");
  out_write("tw");
  EXPECT_EQ(m.out, "one\n");
  out_write("o\n");
  EXPECT_EQ(m.out, "one\ntwo\n");
}

TEST_F(StreamsTest, StandardErrorFlushesStandardOutputFirst) {
  out_write("RM: c:\\a\n");
  err_write("    FAILED: Permission denied\n");
  out_write("RM: c:\\b\n");
  out_flush();
  EXPECT_EQ(m.transcript, "RM: c:\\a\n    FAILED: Permission denied\nRM: c:\\b\n");
}

TEST_F(StreamsTest, AFailedWriteIsToldOnceAndTheRunGoesOn) {
  set_program_name("pathwren");
  m.stdout_error = ERR_NOSPC;
  out_write("c:\\a\n");
  out_flush();
  out_write("c:\\b\n");
  // Flushes the second line first; that write fails too, but silently.
  err_write("a message\n");
  out_flush();
  EXPECT_EQ(m.out, "");
  EXPECT_EQ(m.err, "pathwren: Cannot write standard output: No space left on device\na message\n");
  EXPECT_TRUE(out_write_failed());
  streams_start();
  EXPECT_FALSE(out_write_failed());
}

TEST_F(StreamsTest, AClosedPipeEndsTheRunQuietly) {
  m.stdout_error = -1;
  out_write("c:\\a\n");
  EXPECT_EQ(ends_with([] { out_flush(); }), 1);
  EXPECT_EQ(m.err, "");
  // A negative result exits before the failure flag is set.
  EXPECT_FALSE(out_write_failed());
}

TEST_F(StreamsTest, HeldTextComesOutInOrderWithWhatGoesAtItsMarks) {
  out_write("COPY: a\n");
  out_hold_mark();
  out_line("COPY: ", "b");
  err_write("    Create it? Y\n");
  out_hold_mark();
  out_printf("COPY: %s\n", "c");
  out_flush();  // writes what came before the first mark, and nothing held
  EXPECT_EQ(m.transcript, "COPY: a\n");
  // Holding has stopped before the callback runs, so its text is not held again.
  out_release([](std::size_t mark) { out_write("<report " + std::to_string(mark) + ">\n"); });
  out_write("COPY: d\n");
  out_flush();
  EXPECT_EQ(m.transcript,
            "COPY: a\n<report 0>\nCOPY: b\n    Create it? Y\n<report 1>\nCOPY: c\nCOPY: d\n");
}

}  // namespace
