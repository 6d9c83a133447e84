// Fuzz target: the directory search's wildcard matcher against a slow reference of its
// rules written for this test. The input: the pattern, a NUL, the name. The rules: "*"
// and "*.*" find every name; a pattern with a dot compares name and extension, each
// split at its last dot (a name without one has an empty extension), a pattern without
// one the whole name; '*' is the rest of its part, whatever follows it in the pattern,
// '?' one character, or none once the part is used up; letters are compared folded (case_fold.h),
// both texts folded whole before they are split.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/case_fold.h"
#include "dos/search_pattern.h"
#include "fuzz_support.h"

namespace {

// Every state (place in the text, place in the pattern) tried once.
bool reference_part(std::string_view text, std::string_view pattern) {
  std::size_t n = text.size(), m = pattern.size();
  // can[t][p]: text from t matches pattern from p.
  std::vector<std::vector<bool>> can(n + 1, std::vector<bool>(m + 1, false));
  can[n][m] = true;
  for (std::size_t t = n + 1; t-- > 0;) {
    for (std::size_t p = m; p-- > 0;) {
      char c = pattern[p];
      bool ok;
      if (c == '*') {
        ok = true;
      } else if (c == '?') {
        ok = t < n ? can[t + 1][p + 1] : can[t][p + 1];
      } else {
        ok = t < n && c == text[t] && can[t + 1][p + 1];
      }
      can[t][p] = ok;
    }
  }
  return can[0][0];
}

bool reference_match(std::string_view name, std::string_view pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  std::size_t pdot = pattern.rfind('.');
  if (pdot == std::string_view::npos) return reference_part(name, pattern);
  std::size_t ndot = name.rfind('.');
  std::string_view base = name.substr(0, ndot);
  std::string_view ext =
      ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
  return reference_part(base, pattern.substr(0, pdot)) &&
         reference_part(ext, pattern.substr(pdot + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> f = fuzz_fields(data, size, 2);
  const std::string& pattern = f[0];
  const std::string& name = f[1];
  bool got = wildcard_match(name, pattern);
  if (name.size() > 300 || pattern.size() > 300) return 0;
  std::string folded_name = fold_text(name), folded_pattern = fold_text(pattern);
  FUZZ_CHECK(got == reference_match(folded_name, folded_pattern),
             "pattern [" + fuzz_shown(pattern) + "] name [" + fuzz_shown(name) + "]");
  return 0;
}
