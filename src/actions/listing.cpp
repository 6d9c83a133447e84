#include "actions/listing.h"

#include <string_view>

#include "console/streams.h"
#include "platform/platform.h"

namespace {

const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct AttrColumn {
  std::uint8_t bit;
  char set;
  char clear;
};

// In the order of the columns; the last shows 'w' for a file that can be written.
const AttrColumn attr_columns[6] = {
    {ATTR_ARCHIVE, 'a', '-'}, {ATTR_DIRECTORY, 'd', '-'}, {ATTR_VOLUME, 'v', '-'},
    {ATTR_SYSTEM, 's', '-'},  {ATTR_HIDDEN, 'h', '-'},    {ATTR_READONLY, '-', 'w'},
};

}  // namespace

namespace {

// Writes `value` in decimal with a ',' before every third digit from the right, ending
// at `end`; gives where it begins.
char* put_thousands(char* end, std::uint64_t value) {
  char* at = end;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) *--at = ',';
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
    ++digits;
  } while (value != 0);
  return at;
}

// Writes `value` in decimal, at least `width` characters wide, filled on the left with
// `fill`; gives the end.
char* put_number(char* at, unsigned value, int width, char fill) {
  char digits[12];
  char* end = digits + sizeof digits;
  char* from = end;
  do {
    *--from = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int n = static_cast<int>(end - from); n < width; ++n) *at++ = fill;
  while (from != end) *at++ = *from++;
  return at;
}

}  // namespace

const char* format_thousands(std::uint64_t value) {
  static char buffer[32];
  char* end = buffer + sizeof buffer - 1;
  *end = '\0';
  return put_thousands(end, value);
}

void print_listing_line(const FileEntry& entry, bool month_as_name) {
  // Longest fields: 6 attribute columns, a size of 26 characters between blanks, a date
  // of 3-digit fields, and the time.
  char line[80];
  char* at = line;
  for (const AttrColumn& col : attr_columns) {
    *at++ = (entry.attr & col.bit) != 0 ? col.set : col.clear;
  }
  *at++ = ' ';
  if ((entry.attr & ATTR_DIRECTORY) != 0) {
    for (int i = 0; i < 16; ++i) *at++ = ' ';
  } else {
    // Right-aligned in 16 columns; a longer number takes the room it needs.
    char digits[32];
    char* end = digits + sizeof digits;
    char* from = put_thousands(end, entry.size);
    for (std::ptrdiff_t n = end - from; n < 16; ++n) *at++ = ' ';
    while (from != end) *at++ = *from++;
  }
  *at++ = ' ';
  unsigned day = entry.date & 31;
  unsigned month = (entry.date >> 5) & 15;
  unsigned year = (entry.date >> 9) + 80;
  if (month_as_name) {
    // A month field outside 1 to 12 is no month: shown as "???".
    const char* name = month >= 1 && month <= 12 ? month_names[month - 1] : "???";
    at = put_number(at, day, 2, ' ');
    *at++ = '-';
    for (int i = 0; i < 3; ++i) *at++ = name[i];
    *at++ = '-';
    at = put_number(at, year, 2, '0');
  } else {
    at = put_number(at, year, 2, '0');
    *at++ = '-';
    at = put_number(at, month, 2, '0');
    *at++ = '-';
    at = put_number(at, day, 2, '0');
  }
  *at++ = ' ';
  at = put_number(at, static_cast<unsigned>(entry.time >> 11), 2, ' ');
  *at++ = ':';
  at = put_number(at, static_cast<unsigned>((entry.time >> 5) & 63), 2, '0');
  *at++ = ' ';
  out_line(std::string_view(line, static_cast<std::size_t>(at - line)), entry.path);
}
