/*
 * Forms the shown, full, relative and host-spelled paths of an entry by cutting `path` at
 * `base_len` or `name_at` and joining on directory texts.
 */
#include "walk/file_entry.h"

#include "dos/case_fold.h"

// The view points into `entry.path` or `buffer`, so it lasts only while that string is unchanged.
std::string_view full_path_of(const FileEntry& entry, std::string& buffer) {
  if (entry.full_dir.empty()) return entry.path;
  buffer.assign(entry.full_dir);
  buffer.append(entry_name(entry));
  return buffer;
}

std::string_view path_below_start(const FileEntry& entry) {
  if (entry.path.size() <= entry.base_len) return entry_name(entry);
  return std::string_view(entry.path).substr(entry.base_len);
}

std::size_t path_in_dir(const FileEntry& entry, std::string_view dir, bool keep_tree,
                        std::string& out) {
  out.assign(dir);
  if (out.empty() || out.back() != '\\') out += '\\';
  // With `dir` "d:\bak", `path` "c:src\lib\a.c" and `base_len` 6, `from` is 7 and `keep_tree`
  // gives "d:\bak\lib\a.c".
  std::size_t from = out.size();
  out += keep_tree ? path_below_start(entry) : entry_name(entry);
  return from;
}

std::string host_spelled_path(const FileEntry& entry) {
  if (entry.dir == BY_PATH) return entry.path;
  bool below = entry.path.size() > entry.base_len;
  // With nothing below the start path, the cut falls before the name, which `host_name` then
  // replaces.
  std::string path(entry.path, 0, below ? entry.base_len : entry.name_at);
  if (below) path += entry.host_below;
  path += entry.host_name;
  // What the walk did not spell is shown as it is.
  return equal_folded(path, entry.path) ? path : entry.path;
}
