#include "walk/file_entry.h"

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
  std::size_t from = out.size();
  out += keep_tree ? path_below_start(entry) : entry_name(entry);
  return from;
}
