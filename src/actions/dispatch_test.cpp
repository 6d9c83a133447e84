/*
 * Checks the exact text that reporting and attribute changes produce, and the thousands format
 * under them. The fixture builds entries by hand and passes them straight to act_on_entry, so no
 * walk or filter takes part. Tests set the shared config first, then compare the captured output,
 * the error text or the simulated file's attributes.
 */
#include "actions/dispatch.h"

#include "actions/listing.h"
#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "dos/dos_stamp.h"
#include "dos/search_pattern.h"
#include "testing/machine_test.h"

namespace {

class DispatchTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Seven is the length of "c:\src\", the start path that relative names are cut against.
    test_base_len = 7;
  }
  // Output is cleared on entry, so the result holds one call's lines; m.err is left alone and
  // gathers across calls. The flush must come before m.out is read.
  std::string act(const FileEntry& e) {
    m.out.clear();
    act_on_entry(e, config, state, console);
    out_flush();
    return m.out;
  }
};

// The values sit on the edges of grouping: 999 has no separator and 1000 the first. 1234567 splits
// off 567, then 234, and leaves 1 in front. The last two need more than 32 bits.
TEST(FormatThousands, Separators) {
  EXPECT_STREQ(format_thousands(0), "0");
  EXPECT_STREQ(format_thousands(999), "999");
  EXPECT_STREQ(format_thousands(1000), "1,000");
  EXPECT_STREQ(format_thousands(1234567), "1,234,567");
  EXPECT_STREQ(format_thousands(4294967295u), "4,294,967,295");
  EXPECT_STREQ(format_thousands(5000000000ULL), "5,000,000,000");
  EXPECT_STREQ(format_thousands(UINT64_MAX), "18,446,744,073,709,551,615");
}

struct ListCase {
  std::uint64_t size;
  std::uint8_t attr;
  DosDate date;
  DosTime time;
  const char* long_line;
  const char* numeric_line;
};

TEST_F(DispatchTest, ListingLines) {
  // Years show as the date's field plus 80, so 2000 gives 100 and 2107 gives 207. Clearing the
  // month bits gives month 0, shown as question marks or 00; that literal is split because two
  // question marks and a dash would form a trigraph. A directory has blanks for its size. The time
  // 0xFFFF holds hour 31 and minute 63.
  const ListCase cases[] = {
      {1234567, ATTR_ARCHIVE, pack_date(1990, 6, 12), pack_time(14, 5, 0),
       "a----w        1,234,567 12-Jun-90 14:05 c:\\src\\a.txt\n",
       "a----w        1,234,567 90-06-12 14:05 c:\\src\\a.txt\n"},
      {0, ATTR_ARCHIVE | ATTR_READONLY, pack_date(1980, 1, 1), pack_time(9, 5, 0),
       "a-----                0  1-Jan-80  9:05 c:\\src\\a.txt\n",
       "a-----                0 80-01-01  9:05 c:\\src\\a.txt\n"},
      {999, ATTR_HIDDEN | ATTR_SYSTEM, pack_date(2000, 1, 1), 0,
       "---shw              999  1-Jan-100  0:00 c:\\src\\a.txt\n",
       "---shw              999 100-01-01  0:00 c:\\src\\a.txt\n"},
      {0, ATTR_DIRECTORY, pack_date(2107, 12, 31), pack_time(23, 59, 58),
       "-d---w                  31-Dec-207 23:59 c:\\src\\a.txt\n",
       "-d---w                  207-12-31 23:59 c:\\src\\a.txt\n"},
      {4294967295u, ATTR_ARCHIVE, static_cast<DosDate>(pack_date(1990, 1, 1) & ~(15 << 5)), 0,
       "a----w    4,294,967,295  1-??"
       "?-90  0:00 c:\\src\\a.txt\n",
       "a----w    4,294,967,295 90-00-01  0:00 c:\\src\\a.txt\n"},
      // A size wider than its column pushes the rest along; hours and minutes beyond
      // the clock's show as their fields hold them.
      {UINT64_MAX, ATTR_ARCHIVE, pack_date(1990, 6, 12), 0xFFFF,
       "a----w 18,446,744,073,709,551,615 12-Jun-90 31:63 c:\\src\\a.txt\n",
       "a----w 18,446,744,073,709,551,615 90-06-12 31:63 c:\\src\\a.txt\n"},
  };
  for (const ListCase& c : cases) {
    FileEntry e = make_entry("c:\\src\\a.txt", c.size, c.attr, c.date, c.time);
    // A fresh configuration in each round drops the flags left by the round before; print mode 0
    // leaves the listing line as the sole output.
    config = SearchConfig();
    config.print_mode = 0;
    config.list_long = true;
    config.list_numeric = true;  // the long style wins
    EXPECT_EQ(act(e), c.long_line);
    config.list_long = false;
    EXPECT_EQ(act(e), c.numeric_line);
  }
}

TEST_F(DispatchTest, PrintLineIsRelativeButTheListingLineIsNot) {
  // -re -ls -p
  config.relative_names = true;
  config.list_long = true;
  config.print_mode = PRINT_FORCED;
  FileEntry e = make_entry("c:\\src\\sub\\a.txt", 1, ATTR_ARCHIVE, pack_date(1990, 6, 12), 0);
  EXPECT_EQ(act(e), "sub\\a.txt\na----w                1 12-Jun-90  0:00 c:\\src\\sub\\a.txt\n");
  // A start path naming a file prints its name.
  test_base_len = 14;
  // The base length 14 lies beyond the 12 characters of this path, and the bare name is still
  // expected. Six characters cover the name and its line end, leaving the listing line out of the
  // comparison.
  EXPECT_EQ(act(make_entry("c:\\src\\a.txt", 1, 0, 0, 0)).substr(0, 6), "a.txt\n");
}

TEST_F(DispatchTest, AttributeStepsApplyBothMasksAndReportFailures) {
  MemNode* f = m.add_file("C:\\SRC\\F", "", ATTR_ARCHIVE);
  config.print_mode = 0;
  // The file starts with archive alone; setting adds read-only and hidden, clearing then takes
  // archive away, which leaves the two that were set.
  config.attr_to_set = {true, ATTR_READONLY | ATTR_HIDDEN};
  config.attr_to_clear = {true, ATTR_ARCHIVE};
  EXPECT_EQ(act(make_entry("c:\\src\\f", 0, ATTR_ARCHIVE, 0, 0)),
            "ATTR_ON: c:\\src\\f\nATTR_OFF: c:\\src\\f\n");
  EXPECT_EQ(f->attr, ATTR_READONLY | ATTR_HIDDEN);
  faults().fail_on(FaultOp::set_attr, "c:\\src\\f", ERR_NOTSUP);
  act(make_entry("c:\\src\\f", 0, ATTR_ARCHIVE, 0, 0));
  // Two failures from one call show that a failed set does not keep the clear from being tried.
  EXPECT_EQ(m.err, "    FAILED: Operation not supported\n    FAILED: Operation not supported\n");
}

}  // namespace
