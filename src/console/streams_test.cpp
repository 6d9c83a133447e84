#include "console/streams.h"

#include "cli/run_fixture.h"

namespace {

class StreamsTest : public RunTest {};

TEST_F(StreamsTest, AFileOrPipeGetsOneWritePerBlock) {
  for (int i = 0; i < 5000; ++i) out_write("c:\\src\\some\\file.txt\n");
  out_flush();
  EXPECT_EQ(m.out.size(), 5000u * 21);
  EXPECT_EQ(m.stdout_writes, 2);  // 105,000 bytes: one full 64 KiB block and the rest
}

TEST_F(StreamsTest, ATerminalGetsEachLineAtOnce) {
  m.stdout_is_terminal = true;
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

}  // namespace
