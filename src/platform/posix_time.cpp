#include "platform/dos_stamp.h"
#include "platform/host_time.h"

namespace {

// Local offsets from UTC are whole quarter hours and change only at quarter-hour
// boundaries, so within one block of 900 seconds that starts on such a boundary the
// local time moves second for second with the stamp: one conversion per block is exact.
constexpr std::time_t kBlock = 900;

// The block of the stamp converted last, per thread.
struct LocalBlock {
  std::time_t start = -1;
  bool checked = false;  // whether the block is exact is known
  bool exact = false;    // it starts on a local quarter hour and keeps its offset
  std::tm local{};       // the local time of its start, when exact
};

thread_local LocalBlock last_block;

// Settles whether `block` is exact: its start a local quarter hour and its last second of
// the same offset (no change inside it, and no leap seconds counted in local time). Then
// every stamp of it is its start plus the difference; otherwise each stamp of the block
// is converted on its own.
void check_block(LocalBlock& block) {
  block.checked = true;
  std::tm last{};
  std::time_t end = block.start + kBlock - 1;
  block.exact = localtime_r(&block.start, &block.local) != nullptr && block.local.tm_sec == 0 &&
                block.local.tm_min % 15 == 0 && localtime_r(&end, &last) != nullptr &&
                last.tm_gmtoff == block.local.tm_gmtoff;
}

bool to_local(std::time_t when, std::tm& local) {
  std::time_t start = when - ((when % kBlock) + kBlock) % kBlock;
  LocalBlock& block = last_block;
  if (block.start != start) {
    // A stamp of another block: converted alone; the block is checked only when a
    // second stamp falls in it, so scattered stamps cost no more than one conversion.
    block.start = start;
    block.checked = false;
    return localtime_r(&when, &local) != nullptr;
  }
  if (!block.checked) check_block(block);
  if (!block.exact) return localtime_r(&when, &local) != nullptr;
  int into = static_cast<int>(when - start);
  local = block.local;
  local.tm_min += into / 60;
  local.tm_sec = into % 60;
  return true;
}

}  // namespace

void host_time_zone_changed() { last_block = LocalBlock(); }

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
