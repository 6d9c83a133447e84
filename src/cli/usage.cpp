/*
 * Builds the help text from the option table and answers --help and --version. The text is the
 * program name, a fixed introduction, the options gathered under their headings, and a fixed
 * ending. The option lines are made from the table at each call, so only the introduction,
 * headings and ending need editing here.
 */
#include "cli/usage.h"

#include <string>
#include <string_view>

#include "cli/options.h"
#include "console/streams.h"

namespace {

// Starts with a space because the program name goes directly before it.
const char kIntro[] =
    " [start path ...] [options]\n"
    "\n"
    "Walks each start path (a folder, a file, a wildcard such as 'C:\\SRC\\*.c', or\n"
    "drives such as CD:; the current folder when none is given) and prints every\n"
    "entry, or acts on the entries that the conditions select. Start paths come\n"
    "first, then the options; quote backslashes and wildcards for the shell.\n";

// The groups as the man page has them, each with what holds for all of its options.
struct Group {
  OptionGroup group;
  const char* heading;
};
// Sections print in this order. An option whose group has no row here is left out of the text
// without any error.
const Group kGroups[] = {
    {OptionGroup::selecting,
     "Selecting (an entry must meet every condition given; PATTERN... may be @FILE,\n"
     "or - to read standard input):\n"},
    {OptionGroup::acting, "Acting (printing the path is the default; an action stops it):\n"},
    {OptionGroup::copying, "Copying and moving (DIR is the current folder when none is given):\n"},
};

const char kEnd[] =
    "\n"
    "Questions take one key: Y, N or A (abort). On Linux, PATHWREN_DRIVE_A to\n"
    "PATHWREN_DRIVE_Z name each drive's host folder; with none set, drive C is /.\n"
    "\n"
    "--help prints this text, --version the version; the man page (man pathwren)\n"
    "and the README tell the rest.\n";

// The column where the words of every option begin.
constexpr std::size_t kWordsAt = 28;

// One line of an option: its keyword, its aliases and its values, then its words.
std::string option_line(const OptionHelp& option) {
  std::string line = "  -";
  line += option.keyword;
  for (const char* alias : option.aliases) {
    line += ", -";
    line += alias;
  }
  if (option.values[0] != '\0') {
    line += ' ';
    line += option.values;
  }
  // Pads to column 28 when at least two spaces fit: a line of 26 characters gets 2, while one of
  // 27 also gets 2 and pushes its words to column 29.
  line += line.size() + 2 <= kWordsAt ? std::string(kWordsAt - line.size(), ' ') : "  ";
  line += option.words;
  line += '\n';
  return line;
}

}  // namespace

std::string usage_text() {
  std::string text = program_name() + kIntro;
  std::vector<OptionHelp> options = option_help();
  for (const Group& group : kGroups) {
    text += '\n';
    text += group.heading;
    for (const OptionHelp& option : options) {
      if (option.group == group.group) text += option_line(option);
    }
  }
  return text + kEnd;
}

bool print_help_or_version(int argc, char** argv, const char* version) {
  // Starts after the program name and takes a match in any position, so --help counts even where
  // an option would read it as its value.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      out_write("Usage: ");
      out_write(usage_text());
      return true;
    }
    if (arg == "--version") {
      out_printf("%s %s\n", program_name().c_str(), version);
      return true;
    }
  }
  return false;
}
