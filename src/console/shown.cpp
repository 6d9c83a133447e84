/*
 * Formats messages as printf does, but with the control bytes of echoed values turned into '?'.
 * format_shown_va walks the format, copies its literal text unchanged and cuts out one directive
 * at a time; it reads that directive's values itself and lets snprintf format it alone. Text and
 * character values pass through the filter before they are formatted. The values have to be taken
 * in the order and with the types the format names, or the ones after them are misread.
 */
#include "console/shown.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Bytes from 0x80 up are not counted as control bytes, so UTF-8 text stays whole. The parameter is
// unsigned because a signed char would make those bytes negative, and thus less than 0x20.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <typename... Values>
void append_formatted(std::string& out, const char* directive, Values... values) {
  // The first call only measures. For "%d" and 42 it gives 2; the string grows by 3, as snprintf
  // also writes a final NUL, and is then cut back by 1. An empty result or an error (n <= 0)
  // appends nothing.
  int n = std::snprintf(nullptr, 0, directive, values...);
  if (n <= 0) return;
  std::size_t old = out.size();
  out.resize(old + static_cast<std::size_t>(n) + 1);
  std::snprintf(&out[old], static_cast<std::size_t>(n) + 1, directive, values...);
  out.resize(old + static_cast<std::size_t>(n));
}

// One conversion, with the values of its '*' width and precision before its own.
template <typename T>
void append_value(std::string& out, const std::string& directive, const int* stars, int count,
                  T value) {
  // `count` says how many stars were read, not which: for "%.*f" the precision is in stars[0], and
  // the directive's own text tells snprintf its meaning.
  if (count == 0) {
    append_formatted(out, directive.c_str(), value);
  } else if (count == 1) {
    append_formatted(out, directive.c_str(), stars[0], value);
  } else {
    append_formatted(out, directive.c_str(), stars[0], stars[1], value);
  }
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (is_control(static_cast<unsigned char>(c))) c = '?';
  }
  return shown;
}

std::string format_shown_va(const char* format, va_list args) {
  va_list values;
  // va_arg advances the copy alone, so the caller's list stays where it was and is still the
  // caller's to end.
  va_copy(values, args);
  std::string out;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char* next = std::strchr(p, '%');
      std::size_t length = next != nullptr ? static_cast<std::size_t>(next - p) : std::strlen(p);
      out.append(p, length);
      p += length;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    int stars[2] = {0, 0};
    int count = 0;
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
    if (*p == '*') {
      // Star values come before the converted value in the argument list, so they are taken here,
      // width first. "%-*s" with 6 and "a\tb" gives stars[0] = 6, count = 1 and the output "a?b"
      // padded with three spaces.
      stars[count++] = va_arg(values, int);
      ++p;
    }
    while (is_digit(*p)) ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        stars[count++] = va_arg(values, int);
        ++p;
      }
      while (is_digit(*p)) ++p;
    }
    std::string size;
    while (*p != '\0' && std::strchr("hlLjzt", *p) != nullptr) size += *p++;
    char conversion = *p;
    // A format that ends inside a directive leaves p on the NUL, so the loop stops there.
    if (conversion != '\0') ++p;
    const std::string directive(start, p);
    switch (conversion) {
      case 'd':
      case 'i':
        if (size == "l") {
          append_value(out, directive, stars, count, va_arg(values, long));
        } else if (size == "ll") {
          append_value(out, directive, stars, count, va_arg(values, long long));
        } else if (size == "j") {
          append_value(out, directive, stars, count, va_arg(values, std::intmax_t));
        } else if (size == "z") {
          append_value(out, directive, stars, count,
                       va_arg(values, std::make_signed_t<std::size_t>));
        } else if (size == "t") {
          append_value(out, directive, stars, count, va_arg(values, std::ptrdiff_t));
        } else {
          // Also serves "h" and "hh": such arguments are promoted to int when passed, and the
          // directive keeps its size letters for snprintf to narrow by.
          append_value(out, directive, stars, count, va_arg(values, int));
        }
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (size == "l") {
          append_value(out, directive, stars, count, va_arg(values, unsigned long));
        } else if (size == "ll") {
          append_value(out, directive, stars, count, va_arg(values, unsigned long long));
        } else if (size == "j") {
          append_value(out, directive, stars, count, va_arg(values, std::uintmax_t));
        } else if (size == "z") {
          append_value(out, directive, stars, count, va_arg(values, std::size_t));
        } else if (size == "t") {
          append_value(out, directive, stars, count,
                       va_arg(values, std::make_unsigned_t<std::ptrdiff_t>));
        } else {
          append_value(out, directive, stars, count, va_arg(values, unsigned));
        }
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (size == "L") {
          append_value(out, directive, stars, count, va_arg(values, long double));
        } else {
          append_value(out, directive, stars, count, va_arg(values, double));
        }
        break;
      case 'c': {
        auto key = static_cast<unsigned char>(va_arg(values, int));
        // A zero key becomes '?' too, so %c never puts a NUL into the message.
        append_value(out, directive, stars, count, is_control(key) ? int{'?'} : int{key});
        break;
      }
      case 's': {
        const char* text = va_arg(values, const char*);
        // The whole text is copied before any precision applies, so it must end in a NUL even for
        // "%.3s".
        std::string shown = shown_text(text != nullptr ? text : "(null)");
        append_value(out, directive, stars, count, shown.c_str());
        break;
      }
      case 'p': append_value(out, directive, stars, count, va_arg(values, void*)); break;
      default:
        // No conversion that a message uses: its text as written.
        out += directive;
        break;
    }
  }
  va_end(values);
  return out;
}
