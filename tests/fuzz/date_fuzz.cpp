// Fuzz target: the date after "-si" and "-be". Two bytes choose today (a day number from
// 1980 to 2107); the rest, up to a NUL, is the argument. An accepted date must be the one
// that this test's own reading of the rules gives (separated, packed, or a count of days
// back through the program's day numbers), and it must unpack to the same month, day and
// year field after the year rule (a year of at most 100 counts from 1900, so 05 is 2033).
// The day numbers themselves count the days of the Gregorian calendar: today's number
// gives today back, the day before it is the calendar's day before, and a parsed date of
// a day its month has survives them both ways.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/dates.h"
#include "cli/driver.h"
#include "console/shown.h"
#include "console/streams.h"
#include "dos/dos_stamp.h"
#include "fuzz_support.h"
#include "testing/memory_machine.h"

namespace {

// Today's date from its day number, packed.
DosDate date_of_day(long number) {
  long month, day, year;
  day_number_to_date(number, month, day, year);
  return static_cast<DosDate>((year & 127) * 512 + month * 32 + day);
}

long day_of_date(DosDate date) {
  return date_to_day_number((date >> 5) & 15, date & 31, date >> 9);
}

// The days of a month of the Gregorian calendar (year counted from 1980).
long days_in_month(long year_field, long month) {
  static const long kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  long year = 1980 + year_field;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// True when `after` is the day after `before`: the next day of the month, or the first
// of the next month (or year) after the last day of a month.
bool day_after(DosDate before, DosDate after) {
  long m1 = (before >> 5) & 15, d1 = before & 31, y1 = before >> 9;
  long m2 = (after >> 5) & 15, d2 = after & 31, y2 = after >> 9;
  if (y2 == y1 && m2 == m1) return d2 == d1 + 1;
  if (d2 != 1 || m1 < 1 || m1 > 12 || d1 != days_in_month(y1, m1)) return false;
  return (y2 == y1 && m2 == m1 + 1) || (y2 == y1 + 1 && m1 == 12 && m2 == 1);
}

// A field as a number: white space, a sign, digits. `huge` is set when the digits pass
// what a year can sensibly be, where the reading is the implementation's to choose.
long number_of(std::string_view field, bool& huge) {
  std::size_t i = 0;
  while (i < field.size() &&
         std::string_view(" \t\n\v\f\r").find(field[i]) != std::string_view::npos)
    ++i;
  long sign = 1;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) sign = field[i++] == '-' ? -1 : 1;
  long value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
    if (value > 10000000) {
      huge = true;
      value = 10000000;
    }
  }
  return sign * value;
}

struct Expected {
  bool invalid = false;
  bool huge = false;
  bool counted = false;  // a count of days back from today
  long month = 0, day = 0, year_field = 0;
};

Expected expected_date(std::string_view a, DosDate today) {
  Expected e;
  long f1, f2, f3;
  std::size_t sep1 = a.find_first_of("-/");
  if (sep1 != std::string_view::npos) {
    std::size_t sep2 = a.find_first_of("-/", sep1 + 1);
    if (sep2 == std::string_view::npos) {
      e.invalid = true;
      return e;
    }
    f1 = number_of(a.substr(0, sep1), e.huge);
    f2 = number_of(a.substr(sep1 + 1, sep2 - sep1 - 1), e.huge);
    f3 = number_of(a.substr(sep2 + 1), e.huge);
  } else if (a.size() > 2) {
    auto field = [&](std::size_t at) {
      return at < a.size() ? number_of(a.substr(at, 2), e.huge) : 0L;
    };
    f1 = field(0);
    f2 = field(2);
    f3 = field(4);
  } else {
    // Days back from today, through the day numbers.
    bool unused = false;
    long count = number_of(a, unused);
    DosDate back = date_of_day(day_of_date(today) - count);
    e.month = (back >> 5) & 15;
    e.day = back & 31;
    e.year_field = back >> 9;
    e.counted = true;
    return e;
  }
  long year = f3;
  e.month = f1;
  e.day = f2;
  if (f1 >= 32) {
    year = f1;
    e.month = f2;
    e.day = f3;
  }
  if (e.month > 12 || e.day > 31) e.invalid = true;
  e.year_field = (year <= 100 ? year - 80 : year - 1980) & 127;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  long today_number = 1 + (data[0] * 256 + data[1]) % 46751;  // 1980-01-01 to 2107-12-31
  DosDate today = date_of_day(today_number);
  std::string day_text = "day " + std::to_string(today_number) + " is " + std::to_string(today);
  if (today_number == 1) FUZZ_CHECK(today == pack_date(1980, 1, 1), day_text);
  FUZZ_CHECK(day_of_date(today) == today_number, day_text);
  if (today_number > 1) FUZZ_CHECK(day_after(date_of_day(today_number - 1), today), day_text);
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text = text.substr(0, text.find('\0'));

  MemoryMachine m;
  run_reset(&m);
  set_program_name("PROG");
  std::string option = "-si";
  std::vector<char*> argv = {option.data(), text.data(), nullptr};
  if (text.empty()) argv[1] = nullptr;

  DateLimit limit;
  int status = -1;
  int last = -1;
  try {
    last = parse_date_arg(argv.data(), 0, limit, today);
    out_flush();
  } catch (const MachineExit& e) {
    status = e.status;
  }
  std::string d = "today " + std::to_string(1980 + (today >> 9)) + "-" +
                  std::to_string((today >> 5) & 15) + "-" + std::to_string(today & 31) +
                  ", argument [" + fuzz_shown(text) + "], date " + std::to_string(limit.date);
  FUZZ_CHECK(limit.is_set, d);
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    FUZZ_CHECK(status == -1 && last == 0 && limit.date == today, d);
    return 0;
  }
  Expected e = expected_date(text, today);
  if (e.invalid) {
    FUZZ_CHECK(status == 1, d);
    FUZZ_CHECK(m.err == "PROG: \"-si\" Invalid date - " + shown_text(text) + "\n\n",
               d + "\nerr: " + m.err);
    return 0;
  }
  FUZZ_CHECK(status == -1 && last == 1, d + "\nerr: " + m.err);
  if (e.huge) return 0;
  long packed = e.year_field * 512 + e.month * 32 + e.day;
  FUZZ_CHECK(limit.date == static_cast<DosDate>(packed), d + " expected " + std::to_string(packed));
  if (e.month < 0 || e.day < 0) return 0;  // taken as typed; no day of its own
  long year_field = limit.date >> 9, month = (limit.date >> 5) & 15, day = limit.date & 31;
  FUZZ_CHECK(year_field == e.year_field && month == e.month && day == e.day, d);
  if (month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year_field, month)) {
    FUZZ_CHECK(date_of_day(day_of_date(limit.date)) == limit.date, d);
  }
  return 0;
}
