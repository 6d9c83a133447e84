// Host time on Windows: FILETIME (100-nanosecond steps since 1601, UTC) and the local
// time of the system's time zone, with the daylight saving rule of the date itself.
#include "dos/dos_stamp.h"
#include "platform/host_time.h"
#include "platform/win32/host.h"

namespace win32 {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10000000;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr std::uint64_t kEpochSeconds = 11644473600;

std::uint64_t ticks_of(const FILETIME& when) {
  return (std::uint64_t{when.dwHighDateTime} << 32) | when.dwLowDateTime;
}

FILETIME filetime_of(std::uint64_t ticks) {
  FILETIME when;
  when.dwLowDateTime = static_cast<DWORD>(ticks);
  when.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return when;
}

}  // namespace

void pack_filetime(const FILETIME& when, DosTime& time, DosDate& date) {
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&when, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) || local.wYear < 1980) {
    date = pack_date(1980, 1, 1);
    time = 0;
    return;
  }
  if (local.wYear > 2107) {
    date = pack_date(2107, 12, 31);
    time = pack_time(23, 59, 58);
    return;
  }
  date = pack_date(local.wYear, local.wMonth, local.wDay);
  time = pack_time(local.wHour, local.wMinute, local.wSecond);
}

FILETIME unpack_filetime(DosTime time, DosDate date) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>((date >> 9) + 1980);
  local.wMonth = static_cast<WORD>((date >> 5) & 15);
  local.wDay = static_cast<WORD>(date & 31);
  local.wHour = static_cast<WORD>(time >> 11);
  local.wMinute = static_cast<WORD>((time >> 5) & 63);
  local.wSecond = static_cast<WORD>((time & 31) * 2);
  SYSTEMTIME utc;
  FILETIME when{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
      !SystemTimeToFileTime(&utc, &when)) {
    // A date that the words hold but the calendar has not (February 30th): its month's
    // first day, as the system has no such day to give.
    local.wDay = 1;
    if (TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) SystemTimeToFileTime(&utc, &when);
  }
  return when;
}

}  // namespace win32

void pack_host_time(std::time_t when, DosTime& time, DosDate& date) {
  if (when < 0) {
    date = pack_date(1980, 1, 1);
    time = 0;
    return;
  }
  std::uint64_t seconds = static_cast<std::uint64_t>(when) + win32::kEpochSeconds;
  win32::pack_filetime(win32::filetime_of(seconds * win32::kTicksPerSecond), time, date);
}

std::time_t unpack_host_time(DosTime time, DosDate date) {
  std::uint64_t ticks = win32::ticks_of(win32::unpack_filetime(time, date));
  return static_cast<std::time_t>(ticks / win32::kTicksPerSecond) -
         static_cast<std::time_t>(win32::kEpochSeconds);
}
