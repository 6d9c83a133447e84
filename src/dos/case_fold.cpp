#include "dos/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dos/case_fold_table.h"

char32_t fold_code_point(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  const FoldRun* end = std::end(kFoldRuns);
  const FoldRun* run = std::lower_bound(std::begin(kFoldRuns), end, c,
                                        [](const FoldRun& r, char32_t v) { return r.last < v; });
  if (run == end || c < run->first || (c - run->first) % run->step != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

namespace {

// The code point of the UTF-8 character at the start of `text` and its length in bytes;
// a length of 0 when no well-formed character starts there (a stray byte, an overlong
// form, a surrogate, a code point past U+10FFFF, a character cut short).
std::size_t decode(std::string_view text, char32_t& c) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (size == 0 || lead > 0xF4 || text.size() < size) return 0;
  c = lead & (0x7F >> size);
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(i) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[size] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return size;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Appends `text` folded, one character at a time: from the first byte past ASCII on.
void fold_beyond_ascii(std::string& out, std::string_view text) {
  while (!text.empty()) {
    char32_t c;
    std::size_t size = decode(text, c);
    if (size == 0) {
      out += fold_char(text[0]);
      size = 1;
    } else {
      append_utf8(out, fold_code_point(c));
    }
    text.remove_prefix(size);
  }
}

// Eight ASCII bytes folded at once, from `from` to `to` (which may be the same); false,
// with nothing written, when one of them is no ASCII.
bool fold_ascii_word(const char* from, char* to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::uint64_t x;
  std::memcpy(&x, from, 8);
  if ((x & 0x80 * kOnes) != 0) return false;
  // The top bit of each byte: at least 'A' and not past 'Z'.
  std::uint64_t upper = (x + (0x80 - 'A') * kOnes) & ~(x + (0x80 - 'Z' - 1) * kOnes);
  x |= (upper & 0x80 * kOnes) >> 2;
  std::memcpy(to, &x, 8);
  return true;
}

}  // namespace

void fold_in_place(std::string& text, std::size_t from) {
  if (from >= text.size()) return;
  // ASCII eight bytes at a time: the common case, on every name the walk shows.
  std::size_t at = from;
  for (; text.size() - at >= 8; at += 8) {
    if (!fold_ascii_word(text.data() + at, text.data() + at)) break;
  }
  for (; at < text.size() && static_cast<unsigned char>(text[at]) < 0x80; ++at) {
    text[at] = fold_char(text[at]);
  }
  if (at == text.size()) return;
  std::string rest;
  rest.reserve(text.size() - at);
  fold_beyond_ascii(rest, std::string_view(text).substr(at));
  text.replace(at, std::string::npos, rest);
}

std::size_t fold_words_into(char* out, std::string_view text, std::size_t readable) {
  const char* from = text.data();
  std::size_t size = text.size();
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at < size && readable - at >= 16; at += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    auto high = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (size - at < 16) high &= (1u << (size - at)) - 1;
    if (high != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), fold_ascii_16(x));
  }
  if (at >= size) return size;
#else
  (void)readable;
#endif
  for (; size - at >= 8; at += 8) {
    if (!fold_ascii_word(from + at, out + at)) break;
  }
  // The last word ends where the text does, over bytes folded already.
  if (size >= 8 && size - at < 8 && at < size && fold_ascii_word(from + size - 8, out + size - 8)) {
    return size;
  }
  for (; at < size && static_cast<unsigned char>(from[at]) < 0x80; ++at) {
    out[at] = fold_char(from[at]);
  }
  if (at == size) return size;
  std::string rest;
  fold_beyond_ascii(rest, text.substr(at));
  std::memcpy(out + at, rest.data(), rest.size());
  return at + rest.size();
}

void append_folded(std::string& out, std::string_view text) {
  std::size_t from = out.size();
  out.append(text);
  fold_in_place(out, from);
}

std::string fold_text(std::string_view text) {
  std::string out(text);
  fold_in_place(out);
  return out;
}

bool equal_folded(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  for (; i < a.size() && i < b.size(); ++i) {
    if (static_cast<unsigned char>(a[i]) >= 0x80 || static_cast<unsigned char>(b[i]) >= 0x80) {
      return fold_text(a.substr(i)) == fold_text(b.substr(i));
    }
    if (fold_char(a[i]) != fold_char(b[i])) return false;
  }
  return a.size() == b.size();
}
