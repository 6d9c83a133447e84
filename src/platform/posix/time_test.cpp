// Local time of host stamps, remembered a quarter hour at a time: every stamp converts as
// a conversion of its own would, in zones with daylight saving, with offsets of half and
// three quarter hours, with shifts of half an hour, and with leap seconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "dos/dos_stamp.h"
#include "platform/host_time.h"

namespace {

// The stamp converted on its own, clamped as the words require.
std::pair<DosDate, DosTime> alone(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr || local.tm_year + 1900 < 1980) {
    return {pack_date(1980, 1, 1), 0};
  }
  if (local.tm_year + 1900 > 2107) return {pack_date(2107, 12, 31), pack_time(23, 59, 58)};
  return {pack_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
          pack_time(local.tm_hour, local.tm_min, local.tm_sec)};
}

// The instants, in 1985 to 1986, 1990 to 1991 and 2030 to 2031, where the zone's offset
// changes.
std::vector<std::time_t> changes() {
  std::vector<std::time_t> found;
  for (std::time_t from :
       {std::time_t{473385600}, std::time_t{631152000}, std::time_t{1893456000}}) {
    std::tm before{};
    localtime_r(&from, &before);
    for (std::time_t t = from; t < from + 2 * 366 * 86400; t += 900) {
      std::tm now{};
      localtime_r(&t, &now);
      if (now.tm_gmtoff != before.tm_gmtoff) found.push_back(t);
      before = now;
    }
  }
  return found;
}

TEST(LocalTime, RememberedQuarterHoursConvertAsEachStampAlone) {
  const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kathmandu",
                         "America/St_Johns", "Australia/Lord_Howe", "Pacific/Chatham",
                         "right/Europe/London",
                         // Rules of one's own, which change the offset and back within
                         // hours of one day.
                         "AAA3BBB,J60/1,J60/5", "XST-1XDT,M3.5.0/2,M3.5.0/3:30"};
  std::mt19937_64 random(7);
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    host_time_zone_changed();
    std::vector<std::time_t> stamps;
    std::vector<std::time_t> found = changes();
    if (std::string(zone) != "UTC") {
      EXPECT_GE(found.size(), 1u);
    }
    for (std::time_t change : found) {
      // Second by second through each change, forwards and backwards.
      for (std::time_t t = change - 1900; t < change + 1900; ++t) stamps.push_back(t);
      for (std::time_t t = change + 1900; t > change - 1900; t -= 7) stamps.push_back(t);
      // Scattered over the days around it, several stamps a day.
      for (int i = 0; i < 200; ++i)
        stamps.push_back(change - 2 * 86400 + static_cast<std::time_t>(random() % (4 * 86400)));
    }
    // Several stamps on each of many days, the day's first and last seconds too.
    for (int i = 0; i < 3000; ++i) {
      std::time_t day = static_cast<std::time_t>(random() % 51000) * 86400;
      stamps.push_back(day);
      stamps.push_back(day + 86399);
      for (int k = 0; k < 4; ++k)
        stamps.push_back(day + static_cast<std::time_t>(random() % 86400));
    }
    // Anywhere from 1970 to 2110, the clamped ends too.
    for (int i = 0; i < 20000; ++i)
      stamps.push_back(static_cast<std::time_t>(random() % 4417977600LL));
    stamps.push_back(-1);
    stamps.push_back(-901);
    int wrong = 0;
    for (std::time_t when : stamps) {
      DosTime time;
      DosDate date;
      pack_host_time(when, time, date);
      auto [want_date, want_time] = alone(when);
      if ((date != want_date || time != want_time) && ++wrong <= 5) {
        ADD_FAILURE() << "stamp " << when << ": date " << date << " time " << time
                      << ", alone date " << want_date << " time " << want_time;
      }
    }
  }
  setenv("TZ", "UTC", 1);
  tzset();
  host_time_zone_changed();
}

}  // namespace
