#include "cli/dates.h"

#include <string>
#include <string_view>

#include "console/messages.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// White space, an optional sign, then decimal digits up to the first other
// character; a text without digits reads as 0.
long read_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (value < 100000000) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// The year as typed made years since 1980, in the seven bits of a DosDate.
long year_field(long typed) {
  long years = typed <= 100 ? typed - 80 : typed - 1980;
  return years & 127;
}

[[noreturn]] void invalid_date(const char* option, const char* text) {
  msg_usage("\"%s\" Invalid date - %s\n", option, text);
}

DosDate read_calendar_date(const char* option, const char* text) {
  std::string_view a = text;
  long f1, f2, f3;
  std::size_t sep1 = a.find_first_of("-/");
  if (sep1 != std::string_view::npos) {
    std::size_t sep2 = a.find_first_of("-/", sep1 + 1);
    if (sep2 == std::string_view::npos) invalid_date(option, text);
    f1 = read_number(a.substr(0, sep1));
    f2 = read_number(a.substr(sep1 + 1, sep2 - sep1 - 1));
    f3 = read_number(a.substr(sep2 + 1));
  } else {
    auto field = [&a](std::size_t at) { return at < a.size() ? read_number(a.substr(at, 2)) : 0L; };
    f1 = field(0);
    f2 = field(2);
    f3 = field(4);
  }
  long month = f1, day = f2, year = f3;
  if (f1 > 31) {
    year = f1;
    month = f2;
    day = f3;
  }
  if (month > 12 || day > 31) invalid_date(option, text);
  return static_cast<DosDate>(year_field(year) * 512 + month * 32 + day);
}

DosDate days_before(DosDate today, long count) {
  if (count == 0) return today;
  long month = (today >> 5) & 15, day = today & 31, year = today >> 9;
  day_number_to_date(date_to_day_number(month, day, year) - count, month, day, year);
  return static_cast<DosDate>((year & 127) * 512 + month * 32 + day);
}

// Days since 1 March of the year 0 of the Gregorian calendar. A year is counted from
// March, so that 29 February is its last day, and in eras of 400 years (146097 days),
// within which the leap years follow one pattern.
long days_since_march_of_year_0(long month, long day, long year) {
  long y = year - (month <= 2 ? 1 : 0);
  long era = (y >= 0 ? y : y - 399) / 400;
  long year_of_era = y - era * 400;
  long day_of_year = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  return era * 146097 + year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
}

// 31 December 1979, day 0.
const long kDayZero = days_since_march_of_year_0(1, 1, 1980) - 1;

}  // namespace

long date_to_day_number(long month, long day, long year) {
  return days_since_march_of_year_0(month, day, year + 1980) - kDayZero;
}

void day_number_to_date(long number, long& month, long& day, long& year) {
  long days = number + kDayZero;
  long era = (days >= 0 ? days : days - 146096) / 146097;
  long day_of_era = days - era * 146097;
  long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  long day_of_year = day_of_era - (year_of_era * 365 + year_of_era / 4 - year_of_era / 100);
  long month_from_march = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  year = era * 400 + year_of_era + (month <= 2 ? 1 : 0) - 1980;
}

int parse_date_arg(char** argv, int index, DateLimit& limit, DosDate today) {
  limit.is_set = true;
  const char* a = argv[index + 1];
  // No date (the next option, or nothing), and an argument that is no date at all:
  // the limit is today, and the argument is left to the option loop.
  if (a == nullptr || !is_digit(a[0])) {
    limit.date = today;
    return index;
  }
  std::string_view text = a;
  if (text.find_first_of("-/") != std::string_view::npos || text.size() > 2) {
    limit.date = read_calendar_date(argv[index], a);
  } else {
    limit.date = days_before(today, read_number(text));
  }
  return index + 1;
}
