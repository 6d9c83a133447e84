// The DOS file system's packed date and time words.
#pragma once

#include "dos/dos_types.h"

DosDate pack_date(int year, int month, int day);
DosTime pack_time(int hours, int minutes, int seconds);
