#include "actions/listing.h"

#include <cstring>
#include <string_view>

#include "dos/dos_stamp.h"
#include "platform/platform.h"

namespace {

struct AttrColumn {
  std::uint8_t bit;
  char set;
  char clear;
};

// In the order of the columns; the last shows 'w' for a file that can be written.
constexpr AttrColumn attr_columns[6] = {
    {ATTR_ARCHIVE, 'a', '-'}, {ATTR_DIRECTORY, 'd', '-'}, {ATTR_VOLUME, 'v', '-'},
    {ATTR_SYSTEM, 's', '-'},  {ATTR_HIDDEN, 'h', '-'},    {ATTR_READONLY, '-', 'w'},
};

constexpr std::uint8_t kShownBits =
    ATTR_ARCHIVE | ATTR_DIRECTORY | ATTR_VOLUME | ATTR_SYSTEM | ATTR_HIDDEN | ATTR_READONLY;

// The six attribute columns of every attribute byte, and "00" to "99", made once.
struct ListingTables {
  char columns[256][6] = {};
  char pairs[100][2] = {};
  constexpr ListingTables() {
    for (int attr = 0; attr < 256; ++attr) {
      for (int k = 0; k < 6; ++k) {
        const AttrColumn& col = attr_columns[k];
        columns[attr][k] = (attr & col.bit) != 0 ? col.set : col.clear;
      }
    }
    for (int n = 0; n < 100; ++n) {
      pairs[n][0] = static_cast<char>('0' + n / 10);
      pairs[n][1] = static_cast<char>('0' + n % 10);
    }
  }
};
constexpr ListingTables kTables;

}  // namespace

namespace {

// Writes `value` in decimal with a ',' before every third digit from the right, ending
// at `end`; gives where it begins.
char* put_thousands(char* end, std::uint64_t value) {
  char* at = end;
  // Whole groups of three digits, then the leading one to three.
  for (; value >= 1000; value /= 1000) {
    unsigned group = static_cast<unsigned>(value % 1000);
    at -= 2;
    std::memcpy(at, kTables.pairs[group % 100], 2);
    *--at = static_cast<char>('0' + group / 100);
    *--at = ',';
  }
  unsigned lead = static_cast<unsigned>(value);
  if (lead >= 10) {
    at -= 2;
    std::memcpy(at, kTables.pairs[lead % 100], 2);
    if (lead >= 100) *--at = static_cast<char>('0' + lead / 100);
  } else {
    *--at = static_cast<char>('0' + lead);
  }
  return at;
}

// Writes `value` in decimal, at least `width` characters wide, filled on the left with
// `fill`; gives the end.
char* put_number(char* at, unsigned value, int width, char fill) {
  if (value < 100 && width == 2) {
    std::memcpy(at, kTables.pairs[value], 2);
    if (value < 10) at[0] = fill;
    return at + 2;
  }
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

void print_path_line(const FileEntry& entry, bool relative, Sink& sink) {
  sink.line({}, relative ? path_below_start(entry) : std::string_view(entry.path));
}

void print_host_path(const FileEntry& entry, Sink& sink) {
  std::string path = sys_command_path(entry.dir, entry_host_name(entry), entry.path);
  path += '\0';
  sink.lines(path);
}

void print_listing_line(const FileEntry& entry, bool month_as_name, Sink& sink) {
  // Longest fields: 6 attribute columns, a size of 26 characters between blanks, a date
  // of 3-digit fields, and the time.
  char line[80];
  char* at = line;
  std::memcpy(at, kTables.columns[entry.attr & kShownBits], 6);
  at += 6;
  *at++ = ' ';
  if ((entry.attr & ATTR_DIRECTORY) != 0) {
    std::memset(at, ' ', 16);
    at += 16;
  } else {
    // Right-aligned in 16 columns; a longer number takes the room it needs.
    char digits[32];
    char* end = digits + sizeof digits;
    char* from = put_thousands(end, entry.size);
    std::ptrdiff_t width = end - from;
    if (width < 16) {
      std::memset(at, ' ', static_cast<std::size_t>(16 - width));
      at += 16 - width;
    }
    std::memcpy(at, from, static_cast<std::size_t>(width));
    at += width;
  }
  *at++ = ' ';
  unsigned day = entry.date & 31;
  unsigned month = (entry.date >> 5) & 15;
  unsigned year = (entry.date >> 9) + 80;
  if (month_as_name) {
    const char* name = month_name(month);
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
  sink.line(std::string_view(line, static_cast<std::size_t>(at - line)), entry.path);
}
