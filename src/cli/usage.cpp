/*
 * Answers a request for help or for the version before any option parsing is needed. It scans the
 * arguments in order, writes the reply to the first exact match on standard output and returns
 * true at once; with no match it writes nothing and returns false.
 */
#include "cli/usage.h"

#include <string_view>

#include "console/streams.h"

namespace {

// Every option keyword, by what it does; the man page has the whole story.
const char kUsage[] =
    " [start path ...] [options]\n"
    "\n"
    "Walks each start path (a folder, a file, a wildcard such as 'C:\\SRC\\*.c', or\n"
    "drives such as CD:; the current folder when none is given) and prints every\n"
    "entry, or acts on the entries that the conditions select. Start paths come\n"
    "first, then the options; quote backslashes and wildcards for the shell.\n"
    "\n"
    "Selecting (an entry must meet every condition given):\n"
    "  -name -n -^name -^n PATTERN...    -fname -fn -^fname -^fn PATTERN...\n"
    "      (PATTERN... may be @FILE, or - to read standard input)\n"
    "  -attr -^attr LETTERS (a d v s h r)    -size [-]BYTES    -si -be [DATE|DAYS]\n"
    "  -lt -le -gt -ge -ltdate -ledate -gtdate -gedate FILE\n"
    "  -exist -^exist -comp -^comp DIR    -t    -nr    -^dir -^d DIR...\n"
    "Acting (printing the path is the default):\n"
    "  -p -s -re    -ls -ld    -sum    -attr+ -attr- LETTERS    -rm -rma -rmdir -kill\n"
    "  -cp -ct -cpo -cto -mv -mt [DIR]    -exec -ex TEMPLATE (%P %D %F %N %E)\n"
    "\n"
    "Questions take one key: Y, N or A (abort). On Linux, PATHWREN_DRIVE_A to\n"
    "PATHWREN_DRIVE_Z name each drive's host folder; with none set, drive C is /.\n"
    "\n"
    "--help prints this text, --version the version; the man page (man pathwren)\n"
    "and the README tell the rest.\n";

}  // namespace

// Scanning starts at 1 because argv[0] is the program. Whole words are compared wherever they
// stand: "--version --help" writes just the version line, and "--helpme" matches neither.
bool print_help_or_version(int argc, char** argv, const char* version) {
  for (int i = 1; i < argc; ++i) {
    // The view makes == compare the characters; on two plain char pointers it would compare
    // addresses.
    std::string_view arg = argv[i];
    if (arg == "--help") {
      out_write("Usage: ");
      out_write(program_name());
      // The text begins with a space and "[start path ...]", so it continues the line that the
      // program name started.
      out_write(kUsage);
      return true;
    }
    if (arg == "--version") {
      out_printf("%s %s\n", program_name().c_str(), version);
      return true;
    }
  }
  return false;
}
