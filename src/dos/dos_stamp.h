// The DOS file system's packed date and time words.
#pragma once

#include "dos/dos_types.h"

DosDate pack_date(int year, int month, int day);
DosTime pack_time(int hours, int minutes, int seconds);

// The month's three-letter name ("Jan" for 1); "???" for a field outside 1 to 12, which is
// no month.
const char* month_name(unsigned month);
