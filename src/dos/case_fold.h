// Case folding of the DOS view: only A-Z and a-z are letters with a case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A-Z become a-z; nothing else changes.
inline char fold_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Folds `text` from `from` to its end, in place: A-Z become a-z, every other byte (UTF-8
// ones too) stays. Eight bytes at a time, for the paths the walk builds entry by entry.
void fold_in_place(std::string& text, std::size_t from = 0);
// A folded copy of `text`.
std::string fold_text(std::string_view text);
bool equal_folded(std::string_view a, std::string_view b);
