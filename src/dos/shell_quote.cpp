#include "dos/shell_quote.h"

#include <cstring>

std::string shell_quote_argument(const std::string& text) {
  bool safe = !text.empty();
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr("_./-+,:@=", c) != nullptr;
    if (!plain || c == '\0') safe = false;
  }
  if (safe) return text;
  // In single quotes nothing is special but the quote itself, which ends the quoted
  // text, is given escaped, and opens it again.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}
