/*
 * Packs calendar and clock fields into 16-bit words by shifting, with no range checks, and names
 * months.
 */
#include "dos/dos_stamp.h"

DosDate pack_date(int year, int month, int day) {
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15, which is 0x586F.
  return static_cast<DosDate>(((year - 1980) << 9) | (month << 5) | day);
}

DosTime pack_time(int hours, int minutes, int seconds) {
  return static_cast<DosTime>((hours << 11) | (minutes << 5) | (seconds / 2));
}

const char* month_name(unsigned month) {
  static const char* const names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : "???";
}
