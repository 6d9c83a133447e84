#include <atomic>
#include <cstdint>
#include <memory>

#include "dos/dos_stamp.h"
#include "platform/host_time.h"

namespace {

constexpr std::time_t kDay = 86400;
// Local offsets from UTC are whole quarter hours and change only at quarter-hour
// boundaries, so within one block of 900 seconds that starts on such a boundary the local
// time moves second for second with the stamp: one check per block is exact.
constexpr std::time_t kBlock = 900;
// Blocks remembered per thread, each in its place by number.
constexpr std::size_t kBlocks = 4096;

// A civil date, small.
struct CivilDate {
  std::int16_t year;
  std::int8_t month;
  std::int8_t day;
};

// What one thread remembers of one block, once a second stamp has fallen in it. Block
// numbers and offsets fit 32 bits for every stamp converted this way.
struct LocalBlock {
  std::int32_t number = -1;  // the block's number since 1970; -1 for none
  bool checked = false;      // whether the block keeps one offset is known
  bool exact = false;        // every stamp of the block is its UTC time plus `offset`
  std::int32_t offset = 0;
  // When exact: the local day number of its first second, and the civil dates of that
  // local day and the next: the two that its stamps fall on.
  std::int32_t first_local = 0;
  CivilDate dates[2] = {};
};

long floor_div(std::time_t t, std::time_t by) {
  return static_cast<long>(t >= 0 ? t / by : (t - by + 1) / by);
}

long floor_days(std::time_t t) { return floor_div(t, kDay); }

// Bumped when the zone changes; each thread forgets its blocks when it sees a new value.
std::atomic<unsigned> zone_generation{0};

struct LocalBlocks {
  unsigned generation = 0;
  std::unique_ptr<LocalBlock[]> blocks;
};

thread_local LocalBlocks local_blocks;

// The civil date of a day number since 1970-01-01 (proleptic Gregorian).
void civil_from_days(long z, int& year, int& month, int& day) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Fills the fields of `local`: a civil date, and the seconds into that day.
void set_local(std::tm& local, int year, int month, int day, int into) {
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = into / 3600;
  local.tm_min = into / 60 % 60;
  local.tm_sec = into % 60;
}

int seconds_into(std::time_t t, long days) {
  return static_cast<int>(t - static_cast<std::time_t>(days) * kDay);
}

// The local time of `when` from its UTC time and an offset, with no leap seconds.
void shifted(std::time_t when, long offset, std::tm& local) {
  std::time_t t = when + offset;
  long days = floor_days(t);
  int year, month, day;
  civil_from_days(days, year, month, day);
  set_local(local, year, month, day, seconds_into(t, days));
}

// The same for a stamp of an exact block, from the dates it remembers.
void shifted_in(const LocalBlock& block, std::time_t when, std::tm& local) {
  std::time_t t = when + block.offset;
  long days = floor_days(t);
  const CivilDate& date = block.dates[days - block.first_local];
  set_local(local, date.year, date.month, date.day, seconds_into(t, days));
}

bool same_fields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// True when the host's conversion of `when` is its UTC time plus `offset`.
bool converts_by(std::time_t when, long offset) {
  std::tm host{};
  std::tm by{};
  if (localtime_r(&when, &host) == nullptr || host.tm_gmtoff != offset) return false;
  shifted(when, offset, by);
  return same_fields(host, by);
}

// Settles whether `block` keeps one offset: a whole number of quarter hours, by which
// its first and last seconds convert, with no leap seconds counted in local time. Then
// every second of the block does.
void check_block(LocalBlock& block, long offset) {
  block.checked = true;
  block.offset = static_cast<std::int32_t>(offset);
  std::time_t first = static_cast<std::time_t>(block.number) * kBlock;
  block.exact =
      offset % kBlock == 0 && converts_by(first, offset) && converts_by(first + kBlock - 1, offset);
  if (!block.exact) return;
  // A block's stamps fall on at most two local days.
  block.first_local = static_cast<std::int32_t>(floor_days(first + offset));
  for (int k = 0; k < 2; ++k) {
    int year, month, mday;
    civil_from_days(block.first_local + k, year, month, mday);
    block.dates[k] = {static_cast<std::int16_t>(year), static_cast<std::int8_t>(month),
                      static_cast<std::int8_t>(mday)};
  }
}

bool to_local(std::time_t when, std::tm& local) {
  // Stamps thousands of years away are converted alone, clear of overflow.
  constexpr std::time_t kFar = std::time_t{1} << 38;
  if (when < -kFar || when > kFar) return localtime_r(&when, &local) != nullptr;
  LocalBlocks& mine = local_blocks;
  unsigned generation = zone_generation.load(std::memory_order_relaxed);
  if (!mine.blocks || mine.generation != generation) {
    mine.blocks = std::make_unique<LocalBlock[]>(kBlocks);
    mine.generation = generation;
  }
  long number = floor_div(when, kBlock);
  LocalBlock& block = mine.blocks[static_cast<std::size_t>(number) % kBlocks];
  if (block.number != number) {
    // A stamp of another block: converted alone; the block is checked only when a second
    // stamp falls in it, so scattered stamps cost no more than one conversion each.
    block = LocalBlock();
    block.number = static_cast<std::int32_t>(number);
    return localtime_r(&when, &local) != nullptr;
  }
  if (block.checked && block.exact) {
    shifted_in(block, when, local);
    return true;
  }
  if (localtime_r(&when, &local) == nullptr) return false;
  if (!block.checked) check_block(block, local.tm_gmtoff);
  return true;
}

}  // namespace

void host_time_zone_changed() { zone_generation.fetch_add(1, std::memory_order_relaxed); }

void pack_host_time(std::time_t when, DosTime& time, DosDate& date) {
  std::tm local{};
  if (!to_local(when, local) || local.tm_year + 1900 < 1980) {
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
