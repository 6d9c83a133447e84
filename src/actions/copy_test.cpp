#include "actions/copy.h"

#include "testing/machine_test.h"

namespace {

class CopyTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m.add_drive('D');
  }
  // True when a temporary file of a copy is still on the drive.
  bool temp_left() const { return m.tree().find(".TMP") != std::string::npos; }
};

const char kShortage[] = "PROG: - Insufficient memory for COPY buffer!\n\n";

struct BufferCase {
  std::uint32_t free;
  std::size_t heap;  // what the heap can give
  bool copied;
  const char* err;  // after the banner
};

// The buffer is 32767 bytes above that much free memory, else the free amount less 100,
// and there is none below 612 bytes: a heap one byte short of it refuses the copy.
TEST_F(CopyTest, TheBufferIsSizedFromTheFreeMemory) {
  const BufferCase cases[] = {
      {611, 1000000, false, kShortage},
      {612, 512, true, ""},
      {612, 511, false,
       "PROG: - Insufficient memory for COPY buffer!\n    : Not enough memory\n\n"},
      {1000, 900, true, ""},
      {1000, 899, false,
       "PROG: - Insufficient memory for COPY buffer!\n    : Not enough memory\n\n"},
      {32867, 32767, true, ""},
      {500000, 32767, true, ""},
      {500000, 32766, false,
       "PROG: - Insufficient memory for COPY buffer!\n    : Not enough memory\n\n"},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.free << " free, heap " << c.heap);
    m = MemoryMachine();
    m.add_drive('D');
    m.add_file("C:\\SRC\\ONE", std::string(70000, 'x'));
    m.add_file("C:\\SRC\\TWO", "2");
    m.free_bytes = c.free;
    m.heap_budget = c.heap;
    start_machine(m);
    state = WalkState();
    config.copy_files = true;
    config.dest_dir = "d:\\";
    // Every copy is refused alike, and the walk goes on.
    EXPECT_EQ(copy_entry(make_entry("c:\\src\\one"), config, state.destinations, state.produced),
              c.copied ? 0 : -1);
    EXPECT_EQ(copy_entry(make_entry("c:\\src\\two"), config, state.destinations, state.produced),
              c.copied ? 0 : -1);
    out_flush();
    EXPECT_EQ(m.out, "COPY: c:\\src\\one TO d:\\one\nCOPY: c:\\src\\two TO d:\\two\n");
    EXPECT_EQ(m.err, std::string(c.err) + c.err);
    MemNode* copy = m.find_node("D:\\ONE");
    EXPECT_EQ(copy != nullptr && copy->data == std::string(70000, 'x'), c.copied);
    EXPECT_EQ(m.heap_used, 0u);
    EXPECT_FALSE(temp_left());
  }
}

}  // namespace
