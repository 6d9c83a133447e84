/*
 * Checks how the dates of "-si" and "-be" are read, by passing whole option lists through the
 * parser with today fixed at 13 June 1990, and compares the packed result: year since 1980 times
 * 512, plus month times 32, plus day. The day-number functions beneath the day counts are then
 * tested directly, against known days and by turning numbers into dates and back.
 */
#include "cli/dates.h"

#include "cli/run_fixture.h"
#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "dos/dos_stamp.h"
#include "dos/search_pattern.h"

namespace {

class DatesTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    start.today = pack_date(1990, 6, 13);
  }
  DateLimit read(const std::string& value) {
    parse({"-si", value});
    return config.since;
  }
};

struct DateCase {
  const char* typed;
  int year_field, month, day;
};

TEST_F(DatesTest, SeparatedAndPackedForms) {
  // The year field keeps seven bits, so a year before 1980 wraps: 0 gives 0 - 80 = -80, and -80 &
  // 127 = 48. Typed years up to 100 count from 1900, so 100 gives 20 and 05 gives 53. A first
  // field above 31 is taken as the year. Empty fields read as 0, and days are not checked against
  // the month, so 2-31-90 passes.
  const DateCase cases[] = {
      {"12-25-90", 10, 12, 25},   {"12/25/90", 10, 12, 25}, {"90-12-25", 10, 12, 25},
      {"1990/12/25", 10, 12, 25}, {"122590", 10, 12, 25},   {"901225", 10, 12, 25},
      {"2-31-90", 10, 2, 31},     {"0-0-0", 48, 0, 0},      {"12--", 48, 12, 0},
      {"1-2-3-4", 51, 1, 2},      {"123", 48, 12, 3},       {"1225", 48, 12, 25},
      {"1-1-100", 20, 1, 1},      {"1-1-2005", 25, 1, 1},   {"1-1-1980", 0, 1, 1},
      {"1-1-05", 53, 1, 1},       {"1-1-1979", 127, 1, 1},
  };
  for (const DateCase& c : cases) {
    DateLimit limit = read(c.typed);
    EXPECT_TRUE(limit.is_set);
    EXPECT_EQ(limit.date, c.year_field * 512 + c.month * 32 + c.day) << c.typed;
  }
  // Worked out by hand, apart from the formula above: 10 * 512 + 12 * 32 + 25 = 5529.
  EXPECT_EQ(read("12-25-90").date, 5529);
}

TEST_F(DatesTest, InvalidDatesShowTheArgumentWhole) {
  // The first two lack a second separator. 25-12-90 fails because 25 is not above 31, so it is
  // read as a month.
  for (const char* bad : {"12-25", "12/", "13-1-90", "25-12-90", "1-32-90"}) {
    m.err.clear();
    EXPECT_EQ(parse({"-be", bad}), 1) << bad;
    EXPECT_EQ(m.err, std::string("PROG: \"-be\" Invalid date - ") + bad + "\n\n");
  }
}

TEST_F(DatesTest, MissingDateIsToday) {
  EXPECT_EQ(parse({"-si"}), -1);
  EXPECT_EQ(config.since.date, start.today);
  EXPECT_TRUE(config.since.is_set);
  // A fresh configuration, so that a limit set by the parse before cannot satisfy the next checks.
  config = SearchConfig();
  EXPECT_EQ(parse({"-si", "-nr"}), -1);
  EXPECT_EQ(config.since.date, start.today);
  EXPECT_FALSE(config.recurse);
  // An argument that is no date is left to the option loop; the limit is today.
  config = SearchConfig();
  EXPECT_EQ(parse({"-be", "x"}), -1);
  EXPECT_EQ(config.before.date, start.today);
  EXPECT_EQ(m.err, "PROG: x: not an option nor a value; start paths come before the options\n");
  m.err.clear();
  // A count must begin with a digit, so "-5" is left to the option loop, which rejects it as an
  // option.
  EXPECT_EQ(parse({"-be", "-5"}), 1);
  EXPECT_EQ(m.err, "PROG: Invalid option: 5\n");
}

struct CountCase {
  DosDate today;
  const char* count;
  DosDate result;
};

TEST_F(DatesTest, DayCountsGoBackFromToday) {
  // Up to two characters make a count, so 99 is the largest. Five days before 3 January 1980 is 29
  // December 1979, whose year -1 is stored as 127.
  const CountCase cases[] = {
      {pack_date(1990, 6, 13), "7", pack_date(1990, 6, 6)},
      {pack_date(1990, 6, 13), "0", pack_date(1990, 6, 13)},
      {pack_date(1990, 6, 13), "5x", pack_date(1990, 6, 8)},
      {pack_date(2000, 3, 1), "1", pack_date(2000, 2, 29)},
      {pack_date(1984, 3, 1), "1", pack_date(1984, 2, 29)},
      {pack_date(1980, 1, 3), "5", static_cast<DosDate>(127 * 512 + 12 * 32 + 29)},
      {pack_date(1991, 1, 1), "99", pack_date(1990, 9, 24)},
      // The Gregorian calendar, also after February 2080: 2080 has a 29 February, 2100
      // has none.
      {pack_date(2080, 2, 29), "0", pack_date(2080, 2, 29)},
      {pack_date(2080, 3, 1), "1", pack_date(2080, 2, 29)},
      {pack_date(2080, 3, 1), "2", pack_date(2080, 2, 28)},
      {pack_date(2100, 3, 1), "1", pack_date(2100, 2, 28)},
      {pack_date(2107, 12, 31), "99", pack_date(2107, 9, 23)},
  };
  for (const CountCase& c : cases) {
    start.today = c.today;
    EXPECT_EQ(read(c.count).date, c.result) << c.count << " days before " << c.today;
  }
}

TEST(DayNumbers, KnownDaysOfTheGregorianCalendar) {
  EXPECT_EQ(date_to_day_number(1, 1, 0), 1);
  // The 20 years before 2000 hold 20 * 365 + 5 = 7305 days, and 29 February is day 60 of its year:
  // 7365.
  EXPECT_EQ(date_to_day_number(2, 29, 20), 7365);
  EXPECT_EQ(date_to_day_number(2, 28, 100), 36584);
  EXPECT_EQ(date_to_day_number(2, 29, 100), 36585);
  EXPECT_EQ(date_to_day_number(3, 1, 100), 36586);
  EXPECT_EQ(date_to_day_number(2, 28, 120), 43889);
  EXPECT_EQ(date_to_day_number(3, 1, 120), 43890);
  EXPECT_EQ(date_to_day_number(12, 31, 127), 46751);
  EXPECT_EQ(date_to_day_number(12, 31, -1), 0);
}

TEST(DayNumbers, EveryNumberTurnsBackIntoItself) {
  // Starts below 0 to cover dates before 1980, and ends at 31 December 2107, the last day that a
  // seven-bit year can hold.
  for (long n = -400; n <= 46751; ++n) {
    long month, day, year;
    day_number_to_date(n, month, day, year);
    ASSERT_EQ(date_to_day_number(month, day, year), n) << n;
    ASSERT_GE(month, 1);
    ASSERT_LE(month, 12);
    ASSERT_GE(day, 1);
    ASSERT_LE(day, 31);
  }
  long month, day, year;
  day_number_to_date(0, month, day, year);
  EXPECT_EQ(month * 100 + day, 1231);
  EXPECT_EQ(year, -1);
}

}  // namespace
