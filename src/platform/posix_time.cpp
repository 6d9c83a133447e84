#include "platform/host_time.h"

#include "platform/dos_stamp.h"

void pack_host_time(std::time_t when, DosTime& time, DosDate& date) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr || local.tm_year + 1900 < 1980) {
    date = pack_date(1980, 1, 1);
    time = 0;
    return;
  }
  if (local.tm_year + 1900 > 2107) {
    date = pack_date(2107, 12, 31);
    time = pack_time(23, 59, 58);
    return;
  }
  date = pack_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  time = pack_time(local.tm_hour, local.tm_min, local.tm_sec);
}

std::time_t unpack_host_time(DosTime time, DosDate date) {
  std::tm local{};
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 15) - 1;
  local.tm_mday = date & 31;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 63;
  local.tm_sec = (time & 31) * 2;
  local.tm_isdst = -1;
  return std::mktime(&local);
}
