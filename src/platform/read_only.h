// A platform that changes nothing, for a dry run (-dry): it forwards every operation that
// only looks, and refuses every one that would change a file system or run a command.
// The actions of a dry run never ask for such an operation; should one ask all the same,
// it fails here instead of changing the tree.
#pragma once

#include "platform/platform.h"

class ReadOnlyPlatform : public PlatformWrapper {
 public:
  explicit ReadOnlyPlatform(Platform& base) : PlatformWrapper(base) {}

  // Directory reads never remove what unfinished copies of ended runs left.
  int find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                 FindWanted wanted) override;
  int read_dir(int dir, FindWanted wanted, bool first, DirListing& out) override;

  // Each fails with ERR_ROFS and does nothing.
  int mkdir(int dir, const std::string& name, int like, int up) override;
  int rmdir(int dir, const std::string& name) override;
  int remove(int dir, const std::string& name) override;
  int rename(int dir, const std::string& name, int to_dir, const std::string& to,
             FileId& moved) override;
  int rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                  FileId& moved) override;
  int set_attr(int dir, const std::string& name, std::uint8_t attr) override;
  int make_writable(int dir, const std::string& name) override;
  long write(int handle, const char* data, std::size_t size) override;
  int copy_stamp(int from, int to) override;
  long copy_data(int from, int to, std::size_t size) override;
  int create_temp(int dir, const std::string& name, int like, TempFile& temp) override;
  int take_place_of(TempFile& temp) override;
  int copy_attributes(int dir, const std::string& name, TempFile& temp) override;
  int place_temp(TempFile& temp, FileId& placed) override;
  int copy_link(int dir, const std::string& name, int to_dir, const std::string& to, bool replace,
                bool keep_stamp, FileId& placed) override;
  int run_command(const std::string& line, int& status) override;
};
