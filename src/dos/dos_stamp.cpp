/*
 * Shifts calendar fields into 16-bit words, without range checks.
 */
#include "dos/dos_stamp.h"

DosDate pack_date(int year, int month, int day) {
  return static_cast<DosDate>(((year - 1980) << 9) | (month << 5) | day);
}

DosTime pack_time(int hours, int minutes, int seconds) {
  // Odd seconds round down: 59 is stored as 29.
  return static_cast<DosTime>((hours << 11) | (minutes << 5) | (seconds / 2));
}
