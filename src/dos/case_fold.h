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

// A-Z become a-z, every other byte stays: for single ASCII characters such as drive
// letters.
inline char fold_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The folded form of one code point.
char32_t fold_code_point(char32_t c);
// Folds `text` from `from` to its end, in place; beyond ASCII the folded end may be
// longer or shorter. ASCII eight bytes at a time, for the paths the walk builds entry
// by entry.
void fold_in_place(std::string& text, std::size_t from = 0);
// A folded copy of `text`.
std::string fold_text(std::string_view text);
// True when both texts fold to the same text.
bool equal_folded(std::string_view a, std::string_view b);
