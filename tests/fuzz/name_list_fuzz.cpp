// Fuzz target: the lists of "-name" and "-fname" read from an index file or from
// standard input. The first byte chooses the source and the reading; the rest is the
// text, in which every 0x01 byte stands for 1024 letters, so lines past every limit are
// near. The list read must be the lines of the text, split at a line feed, a carriage
// return or both, each lower-cased or made a full path; a line over the limit ends the
// run with its message, and so does a network path among full paths; a heap that runs
// out keeps the lines read so far.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "cli/name_lists.h"
#include "console/streams.h"
#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "fuzz_support.h"
#include "paths/normalise.h"
#include "testing/memory_machine.h"

namespace {

// The lines of `text` as this test reads the rule: each ends at "\r\n", '\r' or '\n';
// text after the last line end is a line too.
std::vector<std::string> reference_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

std::string describe(const std::string& text, const PathList& list) {
  std::string d = "text: " + fuzz_shown(text.substr(0, 400)) + "\nlist:";
  for (const std::string& item : list.items) d += " [" + fuzz_shown(item.substr(0, 100)) + "]";
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  unsigned mode = data[0];
  bool full_paths = (mode & 1) != 0;
  bool from_input = (mode & 2) != 0;
  bool short_heap = (mode & 4) != 0;
  std::string text;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0x01) {
      text.append(1024, 'a');
    } else {
      text += static_cast<char>(data[i]);
    }
  }

  MemoryMachine m;
  m.add_dir("C:\\WORK\\SRC");
  std::string file_arg = "@C:\\LIST.TXT";
  std::string dash = "-";
  std::string option = "-name";
  if (from_input) {
    m.stdin_text = text;
    m.stdin_is_device = (mode & 8) != 0;
  } else {
    m.add_file("C:\\LIST.TXT", text);
  }
  m.set_cwd('C', "WORK");  // after the file, which is made relative to it otherwise
  run_reset(&m);
  set_program_name("PROG");
  const std::string current_dir = "c:\\work\\";
  if (short_heap) m.heap_budget = m.heap_used + (mode >> 4) * 40;
  std::vector<char*> argv = {option.data(), from_input ? dash.data() : file_arg.data(), nullptr};

  PathList list;
  ListSource source = ListSource::command_line;
  int status = -1;
  int last = -1;
  try {
    last = read_name_list(list, argv.data(), 0, "-name:", {full_paths, current_dir}, source);
    out_flush();
  } catch (const MachineExit& e) {
    status = e.status;
  }

  // What the list must hold: the lines up to the first one over the limit (for standard
  // input, up to the first empty line), each as the list keeps it.
  std::vector<std::string> lines = reference_lines(text);
  std::size_t limit = from_input ? 32 * 1024 : 77;
  std::vector<std::string> expected;
  bool too_long = false;
  bool network = false;
  for (const std::string& line : lines) {
    if (from_input && line.empty()) break;
    if (line.size() > limit) {
      too_long = true;
      break;
    }
    if (full_paths && dos_path_is_network(line)) {
      network = true;
      break;
    }
    std::string value;
    if (full_paths) {
      normalise_path(current_dir, line, value);
    } else {
      value = line;
      fold_in_place(value);
    }
    expected.push_back(value);
  }

  std::string d = describe(text, list);
  FUZZ_CHECK(source == (from_input ? ListSource::standard_input : ListSource::index_file), d);
  for (const std::string& item : list.items) {
    FUZZ_CHECK(item.find_first_of("\r\n") == std::string::npos, d);
  }
  bool ran_short = list.items.size() < expected.size();
  FUZZ_CHECK(list.items.size() <= expected.size(), d);
  for (std::size_t i = 0; i < list.items.size(); ++i) FUZZ_CHECK(list.items[i] == expected[i], d);
  if (too_long && !ran_short) {
    FUZZ_CHECK(status == 1, d);
    std::string message =
        from_input ? "Standard input - Line too long" : "Index file: C:\\LIST.TXT - Line too long";
    FUZZ_CHECK(m.err.find(message) != std::string::npos, d + "\nerr: " + m.err);
  } else if (network && !ran_short) {
    FUZZ_CHECK(status == 1 && m.err.find("Invalid path: ") != std::string::npos,
               d + "\nerr: " + m.err);
  } else if (ran_short) {
    // Only a heap that ran out stops a list early, and the run goes on.
    FUZZ_CHECK(short_heap && status == -1, d);
    FUZZ_CHECK(m.err.find("Insufficient memory") != std::string::npos, d + "\nerr: " + m.err);
  } else {
    FUZZ_CHECK(status == -1, d + "\nerr: " + m.err);
    FUZZ_CHECK(last == 1, d);
  }
  if (from_input && m.stdin_is_device && status == -1 && !ran_short) {
    // One prompt before every line read, the one that ends the list included.
    std::size_t prompts = 0;
    for (std::size_t at = 0; (at = m.err.find("-name: ", at)) != std::string::npos; ++at) ++prompts;
    FUZZ_CHECK(prompts == expected.size() + 1, d + "\nerr: " + m.err);
  }
  return 0;
}
