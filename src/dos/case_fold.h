// Case folding of the DOS view: only A-Z and a-z are letters with a case.
#pragma once

#include <string>
#include <string_view>

// A-Z become a-z; nothing else changes.
inline char fold_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string fold_text(std::string_view text);
bool equal_folded(std::string_view a, std::string_view b);
