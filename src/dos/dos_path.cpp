/*
 * Resolves a DOS path onto one component list: a relative path first lays down its drive's current
 * directory, then its own components, so a leading ".." can drop folders of that directory.
 */
#include "dos/dos_path.h"

#include "dos/case_fold.h"
#include "dos/errors.h"

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// Appends the components of `text` to `parts`, applying "." and "..".
static void apply_components(std::string_view text, std::vector<std::string>& parts) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    std::string_view part = text.substr(start, i - start);
    // A part is empty only when the text is empty or ends in separators.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
}

bool dos_path_is_network(std::string_view path) {
  return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

std::string program_name_of(std::string_view program_path) {
  std::size_t cut = program_path.find_last_of("\\/");
  std::string_view base =
      cut == std::string_view::npos ? program_path : program_path.substr(cut + 1);
  // Without a dot, find gives npos and the whole name stays.
  return std::string(base.substr(0, base.find('.')));
}

int dos_path_parse(const std::string& path, int current_drive, const std::string cwds[26],
                   DosPath& out) {
  out.parts.clear();
  if (path.empty() || dos_path_is_network(path)) {
    sys_error = ERR_NOENT;
    return -1;
  }
  std::string_view rest = path;
  out.drive = current_drive;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = fold_char(path[0]);
    // Keeps the index into `cwds` within 0 to 25; `current_drive` must already be in that range.
    if (letter < 'a' || letter > 'z') {
      sys_error = ERR_NODRIVE;
      return -1;
    }
    out.drive = letter - 'a';
    rest.remove_prefix(2);
  }
  // "c:x" continues from drive c's current directory, "c:\x" starts at its root, and a bare "c:"
  // gives that directory itself.
  if (rest.empty() || !is_separator(rest[0])) apply_components(cwds[out.drive], out.parts);
  apply_components(rest, out.parts);
  return 0;
}
