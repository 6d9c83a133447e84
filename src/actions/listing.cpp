#include "actions/listing.h"

#include <cstdio>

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

const char* format_thousands(std::uint64_t value) {
  static char buffer[32];
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  int out = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) buffer[out++] = ',';
    buffer[out++] = digits[i];
  }
  buffer[out] = '\0';
  return buffer;
}

void print_listing_line(const FileEntry& entry, bool month_as_name) {
  char attrs[7];
  for (int i = 0; i < 6; ++i) {
    const AttrColumn& col = attr_columns[i];
    attrs[i] = (entry.attr & col.bit) != 0 ? col.set : col.clear;
  }
  attrs[6] = '\0';
  out_write(attrs);
  if ((entry.attr & ATTR_DIRECTORY) != 0) {
    out_write("                  ");
  } else {
    out_printf(" %16s ", format_thousands(entry.size));
  }
  unsigned day = entry.date & 31;
  unsigned month = (entry.date >> 5) & 15;
  unsigned year = (entry.date >> 9) + 80;
  if (month_as_name) {
    // A month field outside 1 to 12 is no month: shown as "???".
    const char* name = month >= 1 && month <= 12 ? month_names[month - 1] : "???";
    out_printf("%2u-%3s-%02u ", day, name, year);
  } else {
    out_printf("%02u-%02u-%02u ", year, month, day);
  }
  out_printf("%2u:%02u %s\n", static_cast<unsigned>(entry.time >> 11),
             static_cast<unsigned>((entry.time >> 5) & 63), entry.path.c_str());
}
