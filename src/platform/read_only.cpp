#include "platform/read_only.h"

namespace {

int refuse() {
  sys_error = ERR_ROFS;
  return -1;
}

}  // namespace

int ReadOnlyPlatform::find_first(int dir, const std::string& pattern, std::uint8_t mask,
                                 FindRecord& rec, FindWanted wanted) {
  wanted.clear_left_temps = false;
  return PlatformWrapper::find_first(dir, pattern, mask, rec, wanted);
}

int ReadOnlyPlatform::read_dir(int dir, FindWanted wanted, bool first, DirListing& out) {
  wanted.clear_left_temps = false;
  return PlatformWrapper::read_dir(dir, wanted, first, out);
}

int ReadOnlyPlatform::mkdir(int, const std::string&, int, int) { return refuse(); }
int ReadOnlyPlatform::rmdir(int, const std::string&) { return refuse(); }
int ReadOnlyPlatform::remove(int, const std::string&) { return refuse(); }
int ReadOnlyPlatform::rename(int, const std::string&, int, const std::string&, FileId&) {
  return refuse();
}
int ReadOnlyPlatform::rename_over(int, const std::string&, int, const std::string&, FileId&) {
  return refuse();
}
int ReadOnlyPlatform::set_attr(int, const std::string&, std::uint8_t) { return refuse(); }
int ReadOnlyPlatform::make_writable(int, const std::string&) { return refuse(); }
long ReadOnlyPlatform::write(int, const char*, std::size_t) { return refuse(); }
int ReadOnlyPlatform::copy_stamp(int, int) { return refuse(); }
long ReadOnlyPlatform::copy_data(int, int, std::size_t) { return refuse(); }
int ReadOnlyPlatform::create_temp(int, const std::string&, int, TempFile&) { return refuse(); }
int ReadOnlyPlatform::take_place_of(TempFile&) { return refuse(); }
int ReadOnlyPlatform::copy_attributes(int, const std::string&, TempFile&) { return refuse(); }
int ReadOnlyPlatform::place_temp(TempFile&, FileId&) { return refuse(); }
int ReadOnlyPlatform::copy_link(int, const std::string&, int, const std::string&, bool, bool,
                                FileId&) {
  return refuse();
}
int ReadOnlyPlatform::run_command(const std::string&, int& status) {
  status = 0;
  return refuse();
}
