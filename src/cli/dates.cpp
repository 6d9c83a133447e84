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
  long month = (today >> 5) & 15, day = today & 31, year = today >> 9;
  day_number_to_date(date_to_day_number(month, day, year) - count, month, day, year);
  return static_cast<DosDate>((year & 127) * 512 + month * 32 + day);
}

}  // namespace

long date_to_day_number(long month, long day, long year) {
  long q = (month + 9) / 12;
  long r = (month + 9) % 12;
  long y = year + 399 + q;
  return 365 * y + y / 4 - y / 100 + y / 400 + (153 * r + 2) / 5 + day - 146037;
}

void day_number_to_date(long number, long& month, long& day, long& year) {
  long t = number + 146037;
  long y = (t * 400) / 146097;
  long s = t - (365 * y + y / 4 - y / 100 + y / 400);
  if (s == 0) {
    s = y % 4 == 0 ? 366 : 365;
    y = y - 1;
  }
  long u = 5 * s - 3;
  long m = u / 153 + 2;
  year = y + m / 12 - 400;
  month = m % 12 + 1;
  day = (u % 153) / 5 + 1;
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
