// The dates of "si" and "be", and the running day numbers that count days back.
#pragma once

#include "run/config.h"

// Reads the optional date after the option at argv[index] into `limit` (`today` when
// none follows) and sets it; a number of days counts back from `today`. Gives the index
// of the last argument taken.
int parse_date_arg(char** argv, int index, DateLimit& limit, DosDate today);

// The day number of a date of the Gregorian calendar (year counted from 1980): 1 January
// 1980 is day 1.
long date_to_day_number(long month, long day, long year);
// The date of a day number: month, day and year counted from 1980.
void day_number_to_date(long number, long& month, long& day, long& year);
