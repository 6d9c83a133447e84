#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

// One file or directory as found: by the walker, or as a reference file (the path as
// normalised, reached by that path).
struct FileEntry {
  std::string path;          // as shown: the start path as typed, then names, lower case
  std::size_t name_at = 0;   // where the entry's name begins in `path`
  std::size_t base_len = 0;  // length of the start path: what follows is below it
  // The entry's directory as a full path (lower case, ending in '\'); empty when `path`
  // is full already.
  std::string_view full_dir;
  // The entry's directory below the start path with each name as the host spells it:
  // empty, or names each followed by '\'. Copies keep these spellings.
  std::string_view host_below;
  // How the platform reaches this very entry: the handle of the directory where it was
  // found and the host's name for it, or BY_PATH and `path`.
  int dir = BY_PATH;
  std::string host_name;
  std::uint8_t attr = 0;
  DosTime time = 0;
  DosDate date = 0;
  std::uint64_t size = 0;  // 0 for directories
};

// The entry's name: the text after the last backslash, or after the drive's colon.
inline std::string_view entry_name(const FileEntry& entry) {
  return std::string_view(entry.path).substr(entry.name_at);
}

// True for a file: neither a directory nor a volume label. Only files are removed,
// copied and moved.
inline bool is_plain_file(const FileEntry& entry) {
  return (entry.attr & (ATTR_DIRECTORY | ATTR_VOLUME)) == 0;
}

// The entry's full path (lower case): its directory's full path and its name, built in
// `buffer` when `path` is not full already.
std::string_view full_path_of(const FileEntry& entry, std::string& buffer);

// The entry's path below the start directory; for the one entry of a start path that
// names a file, which has nothing below the start directory, its name.
std::string_view path_below_start(const FileEntry& entry);

// The path of the entry's namesake in directory `dir` (a comparison directory, or a
// destination): `dir`, a backslash unless it ends in one, then the entry's path below the
// start directory with `keep_tree`, otherwise its name. Gives where that part begins.
std::size_t path_in_dir(const FileEntry& entry, std::string_view dir, bool keep_tree,
                        std::string& out);

// The entry's path as shown, with the names below the start path spelled as the host
// spells them (c:src\FAQ.html): what tells two entries apart that differ only by case.
std::string host_spelled_path(const FileEntry& entry);

// The name by which the platform reaches the entry in `entry.dir`.
inline const std::string& entry_host_name(const FileEntry& entry) {
  return entry.dir == BY_PATH ? entry.path : entry.host_name;
}

// Where a path's name begins: after its last backslash, or after a drive's colon.
inline std::size_t path_name_at(std::string_view path) {
  std::size_t slash = path.rfind('\\');
  if (slash != std::string_view::npos) return slash + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}
