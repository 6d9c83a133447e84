// Fuzz target: the date after "-si" and "-be". Two bytes choose today (a day from 1980 to
// 2107); the rest, up to a NUL, is the argument. An accepted date must be the one that
// this test's own reading of the rules gives (separated, packed or a count of days
// back), and it must unpack to the same month, day and year field after the year rule
// (a year of at most 100 counts from 1900, so 05 is 2033); a calendar day must survive
// the day numbers both ways (up to 28 February 2080: the day numbers count 2080 as a
// year without 29 February).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/dates.h"
#include "cli/driver.h"
#include "console/streams.h"
#include "dos/dos_stamp.h"
#include "fuzz_support.h"
#include "testing/memory_machine.h"

namespace {

// Days from 1 January 1970 of a civil date, and back (proleptic Gregorian calendar).
long days_from_civil(long y, long m, long d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long z, long& y, long& m, long& d) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

long days_in_month(long year, long month) {
  static const long kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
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
  bool counted = false;      // a count of days back from today
  bool before_2080 = false;  // today is one the day numbers give right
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
    // Days back from today. The day numbers count 2080 as a year without 29 February,
    // so days from then on are not compared with the calendar.
    e.before_2080 = days_from_civil(1980 + (today >> 9), (today >> 5) & 15, today & 31) <
                    days_from_civil(2080, 2, 29);
    bool unused = false;
    long count = number_of(a, unused);
    long y, m, d;
    civil_from_days(days_from_civil(1980 + (today >> 9), (today >> 5) & 15, today & 31) - count, y,
                    m, d);
    e.month = m;
    e.day = d;
    e.year_field = (y - 1980) & 127;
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
  long today_days = (data[0] * 256 + data[1]) % 46751;  // 1980-01-01 to 2107-12-31
  long ty, tm, td;
  civil_from_days(days_from_civil(1980, 1, 1) + today_days, ty, tm, td);
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text = text.substr(0, text.find('\0'));

  MemoryMachine m;
  run_reset(&m);
  set_program_name("PROG");
  DosDate today = pack_date(static_cast<int>(ty), static_cast<int>(tm), static_cast<int>(td));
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
  std::string d = "today " + std::to_string(ty) + "-" + std::to_string(tm) + "-" +
                  std::to_string(td) + ", argument [" + fuzz_shown(text) + "], date " +
                  std::to_string(limit.date);
  FUZZ_CHECK(limit.is_set, d);
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    FUZZ_CHECK(status == -1 && last == 0 && limit.date == today, d);
    return 0;
  }
  Expected e = expected_date(text, today);
  if (e.invalid) {
    FUZZ_CHECK(status == 1, d);
    FUZZ_CHECK(m.err == "PROG: \"-si\" Invalid date - " + text + "\n", d + "\nerr: " + m.err);
    return 0;
  }
  FUZZ_CHECK(status == -1 && last == 1, d + "\nerr: " + m.err);
  if (e.huge || (e.counted && !e.before_2080)) return 0;
  long packed = e.year_field * 512 + e.month * 32 + e.day;
  FUZZ_CHECK(limit.date == static_cast<DosDate>(packed), d + " expected " + std::to_string(packed));
  if (e.month < 0 || e.day < 0) return 0;  // taken as typed; no day of its own
  long year_field = limit.date >> 9, month = (limit.date >> 5) & 15, day = limit.date & 31;
  FUZZ_CHECK(year_field == e.year_field && month == e.month && day == e.day, d);
  if (month >= 1 && day >= 1 && day <= days_in_month(1980 + year_field, month) &&
      days_from_civil(1980 + year_field, month, day) < days_from_civil(2080, 2, 29)) {
    long number = date_to_day_number(month, day, year_field);
    FUZZ_CHECK(
        number == days_from_civil(1980 + year_field, month, day) - days_from_civil(1980, 1, 1) + 1,
        d);
    long m2, d2, y2;
    day_number_to_date(number, m2, d2, y2);
    FUZZ_CHECK(m2 == month && d2 == day && y2 == year_field, d);
  }
  return 0;
}
