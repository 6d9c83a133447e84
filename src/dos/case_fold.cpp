#include "dos/case_fold.h"

#include <cstdint>
#include <cstring>

void fold_in_place(std::string& text, std::size_t from) {
  if (from >= text.size()) return;
  char* at = text.data() + from;
  char* end = text.data() + text.size();
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  for (; end - at >= 8; at += 8) {
    std::uint64_t x;
    std::memcpy(&x, at, 8);
    std::uint64_t low = x & (0x7F * kOnes);
    // The top bit of each byte: at least 'A', and not past 'Z', and an ASCII byte.
    std::uint64_t upper =
        (low + (0x80 - 'A') * kOnes) & ~(low + (0x80 - 'Z' - 1) * kOnes) & ~x & (0x80 * kOnes);
    x |= upper >> 2;
    std::memcpy(at, &x, 8);
  }
  for (; at != end; ++at) *at = fold_char(*at);
}

std::string fold_text(std::string_view text) {
  std::string out(text);
  fold_in_place(out);
  return out;
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_char(a[i]) != fold_char(b[i])) return false;
  }
  return true;
}
