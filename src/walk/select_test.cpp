#include "walk/select.h"

#include "cli/run_fixture.h"
#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "dos/dos_stamp.h"
#include "dos/search_pattern.h"

namespace {

class SelectTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    test_base_len = 7;  // the start directory c:\src\ and its backslash
  }
  FileEntry file(const char* path, std::uint64_t size = 10, DosDate date = 0x14CD,
                 DosTime time = 0x6000, std::uint8_t attr = ATTR_ARCHIVE) {
    return make_entry(path, size, attr, date, time);
  }
  FileEntry dir(const char* path) { return file(path, 0, 0x14CD, 0x6000, ATTR_DIRECTORY); }
  void reset() { config = SearchConfig(); }
  bool take(const FileEntry& entry) { return select_entry(entry, config); }
};

TEST_F(SelectTest, WithoutConditionsEverythingIsTaken) {
  EXPECT_TRUE(take(file("c:\\src\\a.c")));
  EXPECT_TRUE(take(dir("c:\\src\\lib")));
}

TEST_F(SelectTest, NameAndPathListsActAsOneIncludeList) {
  parse({"-name", "*.c", "-fname", "c:\\doc\\*.txt"});
  EXPECT_TRUE(take(file("c:\\src\\sub\\a.c")));
  EXPECT_TRUE(take(file("c:\\doc\\a.txt")));
  EXPECT_FALSE(take(file("c:\\doc\\sub\\a.txt")));
  EXPECT_FALSE(take(dir("c:\\src\\lib")));
  reset();
  // A path pattern takes back what a name exclusion dropped.
  parse({"-^name", "*.bak", "-fname", "c:\\src\\*"});
  EXPECT_TRUE(take(file("c:\\src\\a.bak")));
  EXPECT_FALSE(take(file("c:\\src\\sub\\a.bak")));
  EXPECT_FALSE(take(file("c:\\other\\a.c")));
  reset();
  // Path exclusions drop for good.
  parse({"-name", "*.c", "-^fname", "c:\\src\\*.c"});
  EXPECT_FALSE(take(file("c:\\src\\a.c")));
  EXPECT_TRUE(take(file("c:\\src\\sub\\a.c")));
}

TEST_F(SelectTest, ComparisonDirectoriesJudgeOnlyPlainFiles) {
  m.add_drive('D');
  m.add_file("D:\\A.C", "0123456789", ATTR_ARCHIVE, 0x14CD, 0x6000);
  m.add_file("D:\\B.C", "0123456789", ATTR_ARCHIVE, 0x14CD, 0x6001);  // two seconds later
  m.add_dir("D:\\C.C");
  struct Case {
    const char* option;
    bool a, b, c, missing;
  };
  const Case cases[] = {
      {"-exist", true, true, false, false},
      {"-^exist", false, false, true, true},
      {"-comp", true, false, false, false},
      {"-^comp", false, true, true, true},
  };
  for (const Case& c : cases) {
    reset();
    parse({c.option, "D:\\"});
    EXPECT_EQ(take(file("c:\\src\\sub\\a.c")), c.a) << c.option;
    EXPECT_EQ(take(file("c:\\src\\b.c")), c.b) << c.option;
    EXPECT_EQ(take(file("c:\\src\\c.c")), c.c) << c.option;
    EXPECT_EQ(take(file("c:\\src\\none.c")), c.missing) << c.option;
    EXPECT_TRUE(take(dir("c:\\src\\zz"))) << c.option;
  }
  EXPECT_EQ(sys_error, 0);
}

TEST_F(SelectTest, KeepingTheTreeComparesBelowTheStartDirectory) {
  m.add_drive('D');
  m.add_file("D:\\BAK\\SUB\\A.C");
  parse({"-exist", "d:\\bak", "-t"});
  EXPECT_TRUE(take(file("c:\\src\\sub\\a.c")));
  EXPECT_FALSE(take(file("c:\\src\\a.c")));
  std::string out;
  path_in_dir(file("c:\\src\\sub\\a.c"), "d:", config.keep_tree, out);
  EXPECT_EQ(out, "d:\\sub\\a.c");
  // A start path naming a file has nothing below the start directory: its name counts.
  test_base_len = 11;
  path_in_dir(file("c:\\src\\a.c"), "d:\\bak", config.keep_tree, out);
  EXPECT_EQ(out, "d:\\bak\\a.c");
}

TEST_F(SelectTest, AttributesDatesAndSizes) {
  parse({"-attr", "hr", "-^attr", "s"});
  EXPECT_TRUE(take(file("c:\\x", 1, 0, 0, ATTR_HIDDEN)));
  EXPECT_FALSE(take(file("c:\\x", 1, 0, 0, ATTR_ARCHIVE)));
  EXPECT_FALSE(take(file("c:\\x", 1, 0, 0, ATTR_HIDDEN | ATTR_SYSTEM)));
  reset();
  parse({"-si", "6-1-90", "-be", "6-13-90"});
  EXPECT_TRUE(take(file("c:\\x", 1, pack_date(1990, 6, 1))));
  EXPECT_TRUE(take(file("c:\\x", 1, pack_date(1990, 6, 12))));
  EXPECT_FALSE(take(file("c:\\x", 1, pack_date(1990, 6, 13))));
  EXPECT_FALSE(take(file("c:\\x", 1, pack_date(1990, 5, 31))));
  reset();
  parse({"-size", "-0"});
  EXPECT_TRUE(take(file("c:\\x", 0)));
  EXPECT_TRUE(take(dir("c:\\d")));
  EXPECT_FALSE(take(file("c:\\x", 1)));
  reset();
  parse({"-size", "5000000000"});
  EXPECT_TRUE(take(file("c:\\big", 5000000000ULL)));
  EXPECT_FALSE(take(file("c:\\big", 4999999999ULL)));
}

TEST_F(SelectTest, ReferenceFiles) {
  const DosDate day = pack_date(1990, 6, 12);
  const DosTime morning = pack_time(9, 0, 0), afternoon = pack_time(16, 30, 0);
  m.add_file("C:\\REF", "", ATTR_ARCHIVE, day, morning);
  struct Case {
    const char* option;
    bool same, afternoon_same_day, day_before;
  };
  const Case cases[] = {
      {"-lt", false, false, true},      {"-le", true, false, true},
      {"-gt", false, true, false},      {"-ge", true, true, false},
      {"-ltdate", false, false, true},  {"-ledate", true, true, true},
      {"-gtdate", false, false, false}, {"-gedate", true, true, false},
  };
  for (const Case& c : cases) {
    reset();
    parse({c.option, "ref"});
    EXPECT_EQ(take(file("c:\\x", 1, day, morning)), c.same) << c.option;
    EXPECT_EQ(take(file("c:\\x", 1, day, afternoon)), c.afternoon_same_day) << c.option;
    EXPECT_EQ(take(file("c:\\x", 1, static_cast<DosDate>(day - 1), afternoon)), c.day_before)
        << c.option;
  }
}

}  // namespace
