#include "cli/name_lists.h"

#include <string>

#include "console/messages.h"
#include "console/shown.h"
#include "console/streams.h"
#include "dos/case_fold.h"
#include "paths/normalise.h"
#include "platform/platform.h"

namespace {

// The longest line an index file may hold, without its line end.
constexpr std::size_t kIndexLineMax = 77;
// The longest line read from standard input: longer than any path can be, and short
// enough that endless input never grows memory without bound.
constexpr std::size_t kInputLineMax = 32 * 1024;

// Takes one value into the list: a name pattern lower-cased, a path pattern made a
// full path. A text that names no path (an empty line) is kept as the empty pattern,
// which matches nothing, so an include list never silently becomes empty.
bool take_value(PathList& list, std::string_view text, ListValues values) {
  std::string value;
  if (values.full_paths) {
    normalise_path(values.current_dir, text, value);
  } else {
    value.assign(text);
    fold_in_place(value);
  }
  return path_list_append(list, value);
}

// The whole content of a file, or false when it cannot be opened or read.
bool read_whole_file(const std::string& name, std::string& content) {
  int handle = sys_open(name);
  if (handle < 0) return false;
  char block[4096];
  long n;
  while ((n = sys_read(handle, block, sizeof block)) > 0)
    content.append(block, static_cast<std::size_t>(n));
  int saved = sys_error;
  sys_close(handle);
  sys_error = saved;
  return n == 0;
}

int read_index_file(PathList& list, int index, const char* file, ListValues values) {
  std::string content;
  refuse_network_path(file);
  if (!read_whole_file(file, content)) msg_fatal("I can't find index file: %s!\n", file);
  std::size_t pos = 0;
  while (pos < content.size()) {
    // A line ends at a line feed, a carriage return, or the two together, so text from
    // DOS, Unix and old Macintosh editors reads the same; no pattern holds either.
    std::size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + pos, end - pos);
    pos = end + 1;
    if (end < content.size() && content[end] == '\r' && pos < content.size() &&
        content[pos] == '\n') {
      ++pos;
    }
    if (line.size() > kIndexLineMax) {
      // A NUL of a binary line is shown as its other control bytes are.
      std::string shown = shown_text(line.substr(0, kIndexLineMax + 1));
      msg_usage("Index file: %s - Line too long\n %s\n", file, shown.c_str());
    }
    if (!take_value(list, line, values)) {
      msg_warn("Insufficient memory for input list.\n");
      break;
    }
  }
  return index + 1;
}

}  // namespace

void read_names_from_input(PathList& list, const char* label, ListValues values) {
  std::string line;
  for (;;) {
    if (sys_is_device(0)) err_printf("%s ", label);
    int got = sys_read_line(line, kInputLineMax);
    if (got < 0 && sys_error != 0) msg_input_failed();
    if (got == 1) msg_usage("Standard input - Line too long");
    if (got != 0 || line.empty()) return;
    if (!take_value(list, line, values)) {
      msg_warn("Insufficient memory for input lst.\n");
      return;
    }
  }
}

int read_name_list(PathList& list, char** argv, int index, const char* label, ListValues values,
                   ListSource& source) {
  source = ListSource::command_line;
  const char* first = argv[index + 1];
  if (first == nullptr) return index;
  if (std::string_view(first) == "-") {
    source = ListSource::standard_input;
    read_names_from_input(list, label, values);
    return index + 1;
  }
  if (first[0] == '@') {
    source = ListSource::index_file;
    return read_index_file(list, index, first + 1, values);
  }
  // Every value up to the next option belongs to the list, also those that no memory
  // is left for: they are not taken, and not left over as misplaced arguments either.
  int i = index + 1;
  bool taking = true;
  for (; argv[i] != nullptr && argv[i][0] != '-'; ++i) {
    if (taking && !take_value(list, argv[i], values)) {
      if (values.full_paths) {
        msg_warn("Insufficient memory for input list.\n");
      } else {
        msg_warn("Insufficient memory ofr input list.\n");
      }
      taking = false;
    }
  }
  return i - 1;
}
