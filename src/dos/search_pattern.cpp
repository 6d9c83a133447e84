#include "dos/search_pattern.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos/case_fold.h"

bool has_wildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// One part (name or extension) against its pattern: '*' stands for the rest of the
// part (what follows it in the pattern counts for nothing, as in the DOS search), '?'
// for one character, or none at the end.
static bool match_part(std::string_view text, std::string_view pattern) {
  std::size_t t = 0;
  for (char c : pattern) {
    if (c == '*') return true;
    if (t == text.size()) {
      if (c != '?') return false;
      continue;
    }
    if (c != '?' && fold_char(c) != fold_char(text[t])) return false;
    ++t;
  }
  return t == text.size();
}

static bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Name and extension against the pattern's; beyond ASCII both are folded already.
static bool match_parts(std::string_view name, std::string_view pattern) {
  std::size_t pdot = pattern.rfind('.');
  if (pdot == std::string_view::npos) return match_part(name, pattern);
  std::size_t ndot = name.rfind('.');
  std::string_view nbase = ndot == std::string_view::npos ? name : name.substr(0, ndot);
  std::string_view next =
      ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
  return match_part(nbase, pattern.substr(0, pdot)) && match_part(next, pattern.substr(pdot + 1));
}

bool wildcard_match(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (is_ascii(name) && is_ascii(pattern)) return match_parts(name, pattern);
  // Folded first: beyond ASCII a letter may fold to one of another length.
  return match_parts(fold_text(name), fold_text(pattern));
}

namespace {

// The bytes that a name the DOS view shows never holds.
struct Unshowable {
  bool byte[256] = {};
  constexpr Unshowable() {
    for (int c = 0; c < 0x20; ++c) byte[c] = true;
    byte[0x7F] = true;
    byte[static_cast<unsigned char>('\\')] = true;
    byte[static_cast<unsigned char>(':')] = true;
    byte[static_cast<unsigned char>('*')] = true;
    byte[static_cast<unsigned char>('?')] = true;
  }
};
constexpr Unshowable kUnshowable;

}  // namespace

std::size_t showable_length(const char* name) {
#if defined(__SSE2__)
  const __m128i control_top = _mm_set1_epi8(0x1F);
  for (std::size_t at = 0;; at += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + at));
    // Every byte that stops the look: a control character or '\0', DEL, '\', ':', '*'
    // and '?'.
    __m128i stop = _mm_cmpeq_epi8(_mm_min_epu8(x, control_top), x);
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8(':')));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8('*')));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8('?')));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask == 0) continue;
    std::size_t end = at + static_cast<std::size_t>(__builtin_ctz(mask));
    return name[end] == '\0' ? end : 0;
  }
#else
  // The '\0' is one of the bytes that stop the look.
  const char* at = name;
  while (!kUnshowable.byte[static_cast<unsigned char>(*at)]) ++at;
  return *at == '\0' ? static_cast<std::size_t>(at - name) : 0;
#endif
}

bool showable_name(std::string_view name) {
  for (char c : name) {
    if (kUnshowable.byte[static_cast<unsigned char>(c)]) return false;
  }
  return !name.empty();
}
