// Text from outside the program (names, paths, option values, lines of index files,
// keys) as messages echo it: every control byte, below 0x20 and 0x7F, is shown as '?',
// so nothing a message repeats can move the cursor, clear a line or send a terminal an
// escape sequence. Standard output's paths are written as they are.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

std::string shown_text(std::string_view text);
// The text of a message: the format's own bytes as they are (its line ends), and each
// value of a %s and a %c conversion as shown_text has it. Takes the conversions of
// printf, with their flags, widths, precisions and sizes.
std::string format_shown_va(const char* format, va_list args);
