/*
 * Turns DOS notation into plain values and back: paths into a drive and components, wildcard
 * patterns into a yes or no, and dates and times into packed words. Case is folded for ASCII
 * letters alone, and the drive letter and the pattern matching both rely on that folding. A path
 * is resolved by feeding first the current directory and then the path itself through one
 * component list, so ".." in the path can climb out of the current directory.
 */
#include "platform/dos_path.h"

char fold_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string fold_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold_char(c);
  return out;
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_char(a[i]) != fold_char(b[i])) return false;
  }
  return true;
}

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// Appends the components of `text` to `parts`, applying "." and "..".
static void apply_components(std::string_view text, std::vector<std::string>& parts) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    std::string_view part = text.substr(start, i - start);
    // Doubled, leading and trailing separators give an empty part, which is dropped just like ".".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to remove, so ".." has no effect there.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
}

int dos_path_parse(const std::string& path, int current_drive, const std::string cwds[26],
                   DosPath& out) {
  out.parts.clear();
  if (path.empty()) {
    sys_error = ERR_NOENT;
    return -1;
  }
  std::string_view rest = path;
  out.drive = current_drive;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = fold_char(path[0]);
    if (letter < 'a' || letter > 'z') {
      sys_error = ERR_NODRIVE;
      return -1;
    }
    out.drive = letter - 'a';
    // Without the "c:" prefix, the rest alone decides whether the path starts at the root or in
    // that drive's current directory.
    rest.remove_prefix(2);
  }
  // "c:x" with "WORK" current on C gives WORK, x; "c:\x" gives just x. A bare "c:" yields the
  // current directory itself.
  if (rest.empty() || !is_separator(rest[0])) apply_components(cwds[out.drive], out.parts);
  apply_components(rest, out.parts);
  return 0;
}

bool has_wildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// One part (name or extension) against its pattern: '*' any run of characters, '?' one
// character, or none at the end. One pass with a single point to fall back to, so no
// pattern can make it slow.
static bool match_part(std::string_view text, std::string_view pattern) {
  std::size_t t = 0, p = 0;
  // star is the place of the last '*' and mark is where the text after its run begins. On a
  // mismatch the run grows by one character and matching resumes behind the star; earlier stars
  // never need another try.
  std::size_t star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || fold_char(pattern[p]) == fold_char(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

bool wildcard_match(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*" || pattern == "*") return true;
  // A name without a dot has an empty extension, so "readme." finds "readme" but not "readme.md".
  std::size_t pdot = pattern.rfind('.');
  if (pdot == std::string_view::npos) return match_part(name, pattern);
  std::size_t ndot = name.rfind('.');
  std::string_view nbase = ndot == std::string_view::npos ? name : name.substr(0, ndot);
  std::string_view next = ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
  return match_part(nbase, pattern.substr(0, pdot)) && match_part(next, pattern.substr(pdot + 1));
}

bool showable_name(std::string_view name) {
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == ':' || c == '*' || c == '?' || u < 0x20 || u == 0x7F) return false;
  }
  return !name.empty();
}

DosDate pack_date(int year, int month, int day) {
  // Seven bits hold the year since 1980, four the month and five the day: 15 March 2024 is (44 <<
  // 9) | (3 << 5) | 15 = 0x586F.
  return static_cast<DosDate>(((year - 1980) << 9) | (month << 5) | day);
}

DosTime pack_time(int hours, int minutes, int seconds) {
  // Seconds are kept in steps of two to fit five bits, so an odd second is rounded down.
  return static_cast<DosTime>((hours << 11) | (minutes << 5) | (seconds / 2));
}

void pack_host_time(std::time_t when, DosTime& time, DosDate& date) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr || local.tm_year + 1900 < 1980) {
    date = pack_date(1980, 1, 1);
    time = 0;
    return;
  }
  // A later year would need more than the seven bits that the word has for it.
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
  // tm_year counts from 1900 and the word from 1980, hence the 80; tm_mon counts from 0, hence the
  // 1 taken off the month.
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 15) - 1;
  local.tm_mday = date & 31;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 63;
  local.tm_sec = (time & 31) * 2;
  // A negative value lets mktime work out whether daylight saving time applies to that date.
  local.tm_isdst = -1;
  return std::mktime(&local);
}
