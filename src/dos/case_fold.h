// Case folding of the DOS view, the same on every host: Unicode's simple case folding
// (each character to one character, as CaseFolding.txt gives it with the statuses C and
// S) on UTF-8 text, so A-Z, the accented Latin letters, Greek, Cyrillic and every other
// script with case fold alike. A byte that is no part of a UTF-8 character stays as it
// is. Names are compared and paths printed in this form, which the rest of the program
// calls lower case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A-Z become a-z, every other byte stays: for single ASCII characters such as drive
// letters.
inline char fold_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The folded form of one code point.
char32_t fold_code_point(char32_t c);
// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);
// Folds `text` from `from` to its end, in place; beyond ASCII the folded end may be
// longer or shorter. ASCII eight bytes at a time, for the paths the walk builds entry
// by entry.
void fold_in_place(std::string& text, std::size_t from = 0);
// Appends `text` folded to `out`.
void append_folded(std::string& out, std::string_view text);

#if defined(__SSE2__)
// Sixteen ASCII bytes folded at once: as signed bytes they are positive.
inline __m128i fold_ascii_16(__m128i x) {
  __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('A' - 1)),
                                _mm_cmplt_epi8(x, _mm_set1_epi8('Z' + 1)));
  return _mm_or_si128(x, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif
// A folded character is never more than half as long again as the one it comes from.
constexpr std::size_t kFoldedRoom = 2;
// Room that fold_into asks for past kFoldedRoom times the text's length.
constexpr std::size_t kFoldSpill = 16;
// fold_into for a text that may not fit in one word, or has bytes that are no ASCII.
std::size_t fold_words_into(char* out, std::string_view text, std::size_t readable);
// Writes `text` folded at `out`, which has room for kFoldedRoom times its length and
// kFoldSpill bytes more (what lies past the folded text there is undefined); gives the
// length written. `readable` bytes from the text's start may be read (its length at
// least): ASCII sixteen bytes at a time where that many may be read, else eight.
inline std::size_t fold_into(char* out, std::string_view text, std::size_t readable) {
#if defined(__SSE2__)
  // Most names: ASCII, in one word.
  std::size_t size = text.size();
  if (size <= 16 && readable >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
    if ((static_cast<unsigned>(_mm_movemask_epi8(x)) & ((1u << size) - 1)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), fold_ascii_16(x));
      return size;
    }
  }
#endif
  return fold_words_into(out, text, readable);
}
// A folded copy of `text`.
std::string fold_text(std::string_view text);
// True when both texts fold to the same text.
bool equal_folded(std::string_view a, std::string_view b);
