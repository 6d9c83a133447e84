// Lines of standard input out of the bytes a host has read ahead, the same on every host.
#pragma once

#include <cstddef>
#include <string>

// Takes the next line of `input` from `pos` into `line`, its line end removed: a line
// feed, a carriage return, or both in that order. `fill` reads more bytes onto `input`
// (it may drop what lies before `pos` and move `pos`) and gives 0, or -1 at the end of
// input. Gives 0 for a line, -1 at the end of input, 1 for a line longer than `limit`
// (`line` then holds its first `limit` bytes).
template <typename Fill>
int take_input_line(std::string& input, std::size_t& pos, std::string& line, std::size_t limit,
                    Fill fill) {
  line.clear();
  for (;;) {
    std::size_t end = input.find_first_of("\r\n", pos);
    std::size_t stop = end == std::string::npos ? input.size() : end;
    if (line.size() + (stop - pos) > limit) {
      std::size_t room = limit - line.size();
      line.append(input, pos, room);
      pos += room;
      return 1;
    }
    line.append(input, pos, stop - pos);
    pos = stop;
    if (end != std::string::npos) {
      bool carriage_return = input[end] == '\r';
      pos = end + 1;
      // A line feed right after a carriage return belongs to the same line end; the
      // next byte may have to be read to know.
      if (carriage_return && (pos < input.size() || fill() == 0) && input[pos] == '\n') ++pos;
      return 0;
    }
    if (fill() != 0) return line.empty() ? -1 : 0;
  }
}
