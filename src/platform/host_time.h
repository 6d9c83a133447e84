// Conversion between the host's time stamps and the DOS date and time words, in local
// time. Each host has its own implementation.
#pragma once

#include <ctime>

#include "platform/platform.h"

// Local time of a host time stamp, clamped to the range that the words can hold
// (1 January 1980 at 0:00:00 to 31 December 2107 at 23:59:58). Each thread remembers the
// offset of the quarter hours it converted twice, so stamps close together cost no
// conversion.
void pack_host_time(std::time_t when, DosTime& time, DosDate& date);
// Forgets what every thread remembers of local time: after the host's time zone was
// changed (TZ and tzset).
void host_time_zone_changed();
// The host time of a local date and time.
std::time_t unpack_host_time(DosTime time, DosDate date);
