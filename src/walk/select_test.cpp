/*
 * Checks which entries the selection filter takes, by handing it made-up files and directories and
 * comparing its verdict with the expected one. A test sets up a configuration, builds entries with
 * the fixture's helpers and passes them to select_entry, mostly from tables with one row per
 * option or pattern mix. The configuration belongs to the fixture and keeps its values between
 * checks, so tests reset it before they switch to another kind of condition. Comparison-directory
 * tests also put files on the in-memory machine, because there the verdict depends on what drive
 * D: holds.
 */
#include "walk/select.h"

#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "dos/dos_stamp.h"
#include "dos/search_pattern.h"
#include "testing/machine_test.h"
#include "walk/match.h"

namespace {

class SelectTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    test_base_len = 7;  // the start directory c:\src\ and its backslash
  }
  // The default stamp and size are those of D:\A.C in the comparison-directory test, which relies
  // on them to count as the same file.
  FileEntry file(const char* path, std::uint64_t size = 10, DosDate date = 0x14CD,
                 DosTime time = 0x6000, std::uint8_t attr = ATTR_ARCHIVE) {
    // make_entry wants the attribute before the date and time, unlike this helper.
    return make_entry(path, size, attr, date, time);
  }
  FileEntry dir(const char* path) { return file(path, 0, 0x14CD, 0x6000, ATTR_DIRECTORY); }
  void reset() { config = SearchConfig(); }
  // A configuration with these name and path patterns, as the option parser leaves it.
  void patterns(std::vector<const char*> names, std::vector<const char*> not_names,
                std::vector<const char*> fnames, std::vector<const char*> not_fnames) {
    reset();
    // Without this flag and without path exclusions, takes_every_entry holds, and the patterns
    // would count for nothing.
    config.selects = true;
    for (const char* p : names) path_list_append(config.name_patterns, p);
    for (const char* p : not_names) path_list_append(config.not_name_patterns, p);
    for (const char* p : fnames) path_list_append(config.fname_patterns, p);
    for (const char* p : not_fnames) path_list_append(config.not_fname_patterns, p);
    // Has to follow the loops: the matchers are compiled from the two name lists as they stand at
    // this moment.
    config.name_matchers = compile_name_matchers(config.name_patterns, config.not_name_patterns);
  }
  bool take(const FileEntry& entry) { return select_entry(entry, config); }
};

TEST_F(SelectTest, WithoutConditionsEverythingIsTaken) {
  EXPECT_TRUE(take(file("c:\\src\\a.c")));
  EXPECT_TRUE(take(dir("c:\\src\\lib")));
}

// An entry is taken when a name pattern or a path pattern matches it. A star in a path pattern
// stays within one directory: c:\doc\*.txt takes c:\doc\a.txt but not c:\doc\sub\a.txt.
TEST_F(SelectTest, NameAndPathListsActAsOneIncludeList) {
  using List = std::vector<const char*>;
  struct Case {
    List names, not_names, fnames, not_fnames;
    const char* path;  // a directory where it ends in a backslash
    bool taken;
  };
  const Case cases[] = {
      {{"*.c"}, {}, {"c:\\doc\\*.txt"}, {}, "c:\\src\\sub\\a.c", true},
      {{"*.c"}, {}, {"c:\\doc\\*.txt"}, {}, "c:\\doc\\a.txt", true},
      {{"*.c"}, {}, {"c:\\doc\\*.txt"}, {}, "c:\\doc\\sub\\a.txt", false},
      {{"*.c"}, {}, {"c:\\doc\\*.txt"}, {}, "c:\\src\\lib\\", false},
      // A path pattern takes back what a name exclusion dropped.
      {{}, {"*.bak"}, {"c:\\src\\*"}, {}, "c:\\src\\a.bak", true},
      {{}, {"*.bak"}, {"c:\\src\\*"}, {}, "c:\\src\\sub\\a.bak", false},
      {{}, {"*.bak"}, {"c:\\src\\*"}, {}, "c:\\other\\a.c", false},
      // Path exclusions drop for good, whichever list took the entry.
      {{"*.c"}, {}, {}, {"c:\\src\\*.c"}, "c:\\src\\a.c", false},
      {{"*.c"}, {}, {}, {"c:\\src\\*.c"}, "c:\\src\\sub\\a.c", true},
      {{}, {}, {"c:\\src\\*"}, {"c:\\src\\keep.txt"}, "c:\\src\\keep.txt", false},
      {{}, {}, {"c:\\src\\*"}, {"c:\\src\\keep.txt"}, "c:\\src\\other.txt", true},
  };
  for (const Case& c : cases) {
    patterns(c.names, c.not_names, c.fnames, c.not_fnames);
    std::string path = c.path;
    bool is_dir = path.back() == '\\';
    // The backslash only marks the row as a directory; the entry's path goes without it.
    if (is_dir) path.pop_back();
    EXPECT_EQ(take(is_dir ? dir(path.c_str()) : file(path.c_str())), c.taken)
        << "row " << &c - cases << ": " << c.path;
  }
}

// D: holds an identical A.C, a B.C of the same size with a later stamp, and a directory C.C, which
// does not count as an existing file. So -exist takes a and b, -comp takes a alone, and the
// negated options give the opposite for every file.
TEST_F(SelectTest, ComparisonDirectoriesJudgeOnlyPlainFiles) {
  m.add_drive('D');
  m.add_file("D:\\A.C", "0123456789", ATTR_ARCHIVE, 0x14CD, 0x6000);
  m.add_file("D:\\B.C", "0123456789", ATTR_ARCHIVE, 0x14CD, 0x6001);  // two seconds later
  m.add_dir("D:\\C.C");
  struct Case {
    const char* option;
    std::shared_ptr<std::string> SearchConfig::*slot;
    bool a, b, c, missing;
  };
  const Case cases[] = {
      {"-exist", &SearchConfig::exist_dir, true, true, false, false},
      {"-^exist", &SearchConfig::not_exist_dir, false, false, true, true},
      {"-comp", &SearchConfig::comp_dir, true, false, false, false},
      {"-^comp", &SearchConfig::not_comp_dir, false, true, true, true},
  };
  for (const Case& c : cases) {
    reset();
    config.selects = config.reads_details = true;
    config.*c.slot = std::make_shared<std::string>("d:");
    // The entry lies in sub, yet is matched with D:\A.C: keep_tree is off, so only its last name
    // is looked up.
    EXPECT_EQ(take(file("c:\\src\\sub\\a.c")), c.a) << c.option;
    EXPECT_EQ(take(file("c:\\src\\b.c")), c.b) << c.option;
    EXPECT_EQ(take(file("c:\\src\\c.c")), c.c) << c.option;
    EXPECT_EQ(take(file("c:\\src\\none.c")), c.missing) << c.option;
    // D: has nothing called zz, but a directory passes under all four options.
    EXPECT_TRUE(take(dir("c:\\src\\zz"))) << c.option;
  }
  // Looking up names that are not there must leave no error behind for later code to report.
  EXPECT_EQ(sys_error, 0);
}

TEST_F(SelectTest, KeepingTheTreeComparesBelowTheStartDirectory) {
  m.add_drive('D');
  m.add_file("D:\\BAK\\SUB\\A.C");
  config.selects = true;
  config.exist_dir = std::make_shared<std::string>("d:\\bak");
  config.keep_tree = true;
  // The first 7 characters are cut off, so sub\a.c is looked up as d:\bak\sub\a.c, which exists;
  // the next entry becomes d:\bak\a.c, which does not.
  EXPECT_TRUE(take(file("c:\\src\\sub\\a.c")));
  EXPECT_FALSE(take(file("c:\\src\\a.c")));
  std::string out;
  path_in_dir(file("c:\\src\\sub\\a.c"), "d:", config.keep_tree, out);
  EXPECT_EQ(out, "d:\\sub\\a.c");
  // A start path naming a file has nothing below the start directory: its name counts.
  test_base_len = 11;
  // The path has 10 characters and the base length is 11, since a start path is counted with its
  // final backslash; cutting there would leave no name at all.
  path_in_dir(file("c:\\src\\a.c"), "d:\\bak", config.keep_tree, out);
  EXPECT_EQ(out, "d:\\bak\\a.c");
}

TEST_F(SelectTest, AttributesDatesAndSizes) {
  config.selects = config.reads_attributes = true;
  // One of the required attributes is enough: the file that is hidden but not read-only is taken.
  // A forbidden attribute drops an entry even when a required one is present.
  config.attr_required = {true, ATTR_HIDDEN | ATTR_READONLY};
  config.attr_forbidden = {true, ATTR_SYSTEM};
  EXPECT_TRUE(take(file("c:\\x", 1, 0, 0, ATTR_HIDDEN)));
  EXPECT_FALSE(take(file("c:\\x", 1, 0, 0, ATTR_ARCHIVE)));
  EXPECT_FALSE(take(file("c:\\x", 1, 0, 0, ATTR_HIDDEN | ATTR_SYSTEM)));
  reset();
  config.selects = config.reads_details = true;
  // The range includes its first day and excludes its last: 1 and 12 June are taken, 31 May and 13
  // June are not.
  config.since = {pack_date(1990, 6, 1), true};
  config.before = {pack_date(1990, 6, 13), true};
  EXPECT_TRUE(take(file("c:\\x", 1, pack_date(1990, 6, 1))));
  EXPECT_TRUE(take(file("c:\\x", 1, pack_date(1990, 6, 12))));
  EXPECT_FALSE(take(file("c:\\x", 1, pack_date(1990, 6, 13))));
  EXPECT_FALSE(take(file("c:\\x", 1, pack_date(1990, 5, 31))));
  reset();
  config.selects = config.reads_details = true;
  config.size_mode = SIZE_AT_MOST;
  config.size_limit = 0;
  EXPECT_TRUE(take(file("c:\\x", 0)));
  EXPECT_TRUE(take(dir("c:\\d")));
  EXPECT_FALSE(take(file("c:\\x", 1)));
  config.size_mode = SIZE_AT_LEAST;
  // A limit beyond 32 bits, itself included: a file of exactly this size is taken, one a byte
  // smaller is not.
  config.size_limit = 5000000000;
  EXPECT_TRUE(take(file("c:\\big", 5000000000ULL)));
  EXPECT_FALSE(take(file("c:\\big", 4999999999ULL)));
}

TEST_F(SelectTest, ReferenceFiles) {
  const DosDate day = pack_date(1990, 6, 12);
  const DosTime morning = pack_time(9, 0, 0), afternoon = pack_time(16, 30, 0);
  auto ref = std::make_shared<FileEntry>(make_entry("c:\\ref", 0, ATTR_ARCHIVE, day, morning));
  using Slot = std::shared_ptr<FileEntry> SearchConfig::*;
  struct Case {
    const char* option;
    Slot slot;
    bool same, afternoon_same_day, day_before;
  };
  // The first four options compare date and time together, the date ones the day alone. Against
  // the 9:00 reference, a file of 16:30 that day fails -le but passes -ledate. No entry here is of
  // a later day, so -gtdate takes none.
  const Case cases[] = {
      {"-lt", &SearchConfig::ref_lt, false, false, true},
      {"-le", &SearchConfig::ref_le, true, false, true},
      {"-gt", &SearchConfig::ref_gt, false, true, false},
      {"-ge", &SearchConfig::ref_ge, true, true, false},
      {"-ltdate", &SearchConfig::ref_ltdate, false, false, true},
      {"-ledate", &SearchConfig::ref_ledate, true, true, true},
      {"-gtdate", &SearchConfig::ref_gtdate, false, false, false},
      {"-gedate", &SearchConfig::ref_gedate, true, true, false},
  };
  for (const Case& c : cases) {
    reset();
    config.selects = config.reads_details = true;
    config.*c.slot = ref;
    EXPECT_EQ(take(file("c:\\x", 1, day, morning)), c.same) << c.option;
    EXPECT_EQ(take(file("c:\\x", 1, day, afternoon)), c.afternoon_same_day) << c.option;
    // The day before is tried with the later clock time, so a comparison that let the time
    // outweigh the date would fail here.
    EXPECT_EQ(take(file("c:\\x", 1, static_cast<DosDate>(day - 1), afternoon)), c.day_before)
        << c.option;
  }
}

}  // namespace
