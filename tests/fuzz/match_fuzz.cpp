// Fuzz target: the program's own wildcard matcher (match_name, match_path_list) against
// a slow reference of its rules written for this test. The input: the pattern, a NUL,
// the text. The rules: texts and patterns are compared exactly; each is split into base
// and extension at a dot after its last backslash (the pattern at its first such dot, the
// text at any of them); a pattern without a dot takes any extension; an empty pattern
// extension takes only an empty one; '?' is exactly one character; within a part the
// piece before the first '*' must begin it, the piece after the last '*' must end it, and
// the pieces between must appear in order, each after the one before, anywhere from its
// start, also over the first and last pieces. The empty pattern matches nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "walk/match.h"

namespace {

bool fits(std::string_view text, std::size_t at, std::string_view piece) {
  if (at + piece.size() > text.size()) return false;
  for (std::size_t k = 0; k < piece.size(); ++k) {
    if (piece[k] != '?' && piece[k] != text[at + k]) return false;
  }
  return true;
}

// Whether the pieces from `i` on can be laid in order at or after `cursor`: every place
// is tried, with a table of what was settled.
bool place(const std::vector<std::string_view>& pieces, std::size_t i, std::size_t cursor,
           std::string_view text, std::vector<signed char>& memo) {
  if (i == pieces.size()) return true;
  signed char& known = memo[i * (text.size() + 1) + cursor];
  if (known >= 0) return known != 0;
  bool found = false;
  for (std::size_t at = cursor; !found && at <= text.size(); ++at) {
    if (fits(text, at, pieces[i])) found = place(pieces, i + 1, at + pieces[i].size(), text, memo);
  }
  known = found ? 1 : 0;
  return found;
}

bool reference_pattern(std::string_view text, std::string_view pattern) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t star = pattern.find('*', start);
    pieces.push_back(pattern.substr(
        start, star == std::string_view::npos ? std::string_view::npos : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  if (pieces.size() == 1) return text.size() == pattern.size() && fits(text, 0, pattern);
  std::string_view first = pieces.front(), last = pieces.back();
  if (!fits(text, 0, first)) return false;
  if (last.size() > text.size() || !fits(text, text.size() - last.size(), last)) return false;
  // An empty piece between two stars fits anywhere: only the others need a place.
  std::vector<std::string_view> middle;
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (!pieces[i].empty()) middle.push_back(pieces[i]);
  }
  std::vector<signed char> memo((middle.size() + 1) * (text.size() + 1), -1);
  return place(middle, 0, 0, text, memo);
}

std::size_t after_last_backslash(std::string_view text) {
  std::size_t slash = text.rfind('\\');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool reference_name(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return false;
  std::size_t pdot = pattern.find('.', after_last_backslash(pattern));
  std::string_view pbase = pattern.substr(0, pdot);
  std::vector<std::size_t> splits;
  for (std::size_t i = after_last_backslash(text); i < text.size(); ++i) {
    if (text[i] == '.') splits.push_back(i);
  }
  if (splits.empty()) splits.push_back(std::string_view::npos);
  for (std::size_t dot : splits) {
    std::string_view base = text.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (!reference_pattern(base, pbase)) continue;
    if (pdot == std::string_view::npos) return true;
    std::string_view pext = pattern.substr(pdot + 1);
    if (pext.empty() ? ext.empty() : reference_pattern(ext, pext)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> f = fuzz_fields(data, size, 2);
  const std::string& pattern = f[0];
  const std::string& text = f[1];
  // The matcher itself on inputs of any length: it must stay quick (the fuzzer's time
  // limit catches a blow-up); the reference only on short ones.
  bool name = match_name(text, pattern);
  bool whole = match_pattern(text, pattern);
  PathList list;
  list.items.push_back(pattern);
  bool path = match_path_list(list, text);
  if (text.size() > 120 || pattern.size() > 120) return 0;
  std::string d = "pattern [" + fuzz_shown(pattern) + "] text [" + fuzz_shown(text) + "]";
  FUZZ_CHECK(whole == reference_pattern(text, pattern), d + " (match_pattern)");
  FUZZ_CHECK(name == reference_name(text, pattern), d + " (match_name)");
  std::size_t slash = text.rfind('\\');
  bool expected_path =
      slash != std::string::npos && pattern.rfind('\\') == slash && reference_name(text, pattern);
  FUZZ_CHECK(path == expected_path, d + " (match_path_list)");
  return 0;
}
