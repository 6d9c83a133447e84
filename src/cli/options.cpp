#include "cli/options.h"

#include <string>
#include <string_view>

#include "actions/command.h"
#include "cli/dates.h"
#include "cli/name_lists.h"
#include "cli/references.h"
#include "console/messages.h"
#include "console/streams.h"
#include "dos/case_fold.h"
#include "dos/dos_stamp.h"
#include "dos/windows_names.h"
#include "paths/normalise.h"
#include "walk/match.h"

namespace {

// What every reader works on: the configuration it fills, and the values it reads
// option values against.
struct Parse {
  SearchConfig& config;
  const StartValues& start;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Each reader takes the index of its option and gives the index of the last argument
// it consumed.
using Reader = int (*)(char** argv, int i, Parse& p);

// An include list whose values were to come from an index file or standard input and
// turned out to be none selects nothing; "-name" directly followed by another option
// adds no restriction.
int read_include_list(PathList& list, char** argv, int i, const char* label, bool full_paths,
                      Parse& p) {
  std::size_t before = list.items.size();
  ListSource source;
  int last = read_name_list(list, argv, i, label, {full_paths, p.start.current_dir}, source);
  if (source != ListSource::command_line && list.items.size() == before) {
    p.config.empty_include_list = true;
  }
  return last;
}

int read_names(char** argv, int i, Parse& p) {
  return read_include_list(p.config.name_patterns, argv, i, "-name:", false, p);
}
int read_not_names(char** argv, int i, Parse& p) {
  ListSource source;
  return read_name_list(p.config.not_name_patterns, argv, i,
                        "-^name:", {false, p.start.current_dir}, source);
}
int read_fnames(char** argv, int i, Parse& p) {
  return read_include_list(p.config.fname_patterns, argv, i, "-fname:", true, p);
}
int read_not_fnames(char** argv, int i, Parse& p) {
  ListSource source;
  return read_name_list(p.config.not_fname_patterns, argv, i,
                        "-^fname:", {true, p.start.current_dir}, source);
}

// An option that only turns a flag on.
template <bool SearchConfig::*flag>
int set_flag(char**, int i, Parse& p) {
  p.config.*flag = true;
  return i;
}

int silent(char**, int i, Parse& p) {
  p.config.print_mode = 0;
  return i;
}
int force_print(char**, int i, Parse& p) {
  p.config.print_mode |= PRINT_FORCED;
  return i;
}

// An attribute mask: exactly one argument, the letters.
template <AttrMask SearchConfig::*slot>
int attr_mask(char** argv, int i, Parse& p) {
  (p.config.*slot).mask = parse_attribute_letters(argv, i + 1);
  (p.config.*slot).is_set = true;
  return i + 1;
}

int no_recursion(char**, int i, Parse& p) {
  p.config.recurse = false;
  return i;
}

// The reason why no directory can be at `dir` (a full path, lower case, without a
// trailing backslash but at a drive's root), or ERR_NONE when one is there or can be
// made. A missing level is one that the copy would ask to make: it cannot be made under
// a name Windows would not make, nor in a file, nor on a drive that does not exist.
int why_no_directory(const std::string& dir) {
  std::size_t sep = dir.rfind('\\');
  if (sep + 1 == dir.size()) {
    std::string cwd;
    return sys_get_cwd(dir[0] - 'a' + 1, cwd) == 0 ? ERR_NONE : ERR_NODRIVE;
  }
  int handle = sys_open_dir(BY_PATH, dir);
  if (handle >= 0) {
    sys_close_dir(handle);
    return ERR_NONE;
  }
  int reason = sys_error;
  if (reason == ERR_NOENT) {
    if (!windows_makes_name(std::string_view(dir).substr(sep + 1))) return ERR_BADNAME;
    // Its parent is made first, or is there.
    return why_no_directory(dir.substr(0, sep == 2 ? 3 : sep));
  }
  // A directory that exists and cannot be read is the copy's to report.
  return reason == ERR_NOTDIR || reason == ERR_NODRIVE ? reason : ERR_NONE;
}

// Ends the run when the destination `dest` of `option` (as normalise_path gives it)
// cannot be a directory, before anything is done.
void check_destination(const char* option, const std::string& dest) {
  std::string dir = dest;
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  if (dir.size() == 2) dir += '\\';
  int reason = why_no_directory(dir);
  if (reason != ERR_NONE) {
    if (dir.size() == 3) dir.pop_back();
    msg_usage("\"%s\" Invalid destination: %s - %s", option, dir.c_str(), sys_error_text(reason));
  }
}

// The destination after a copy or move option: the current directory when none follows
// (or "." or another option), its parent for "..", otherwise the path made full. Sets
// `flag`.
int read_destination(char** argv, int i, bool& flag, Parse& p) {
  const std::string& current = p.start.current_dir;
  const char* arg = argv[i + 1];
  std::string_view a = arg != nullptr ? arg : "";
  if (arg == nullptr || a.substr(0, 1) == "-") {
    p.config.dest_dir = current;
  } else if (a == ".") {
    ++i;
    p.config.dest_dir = current;
  } else if (a == "..") {
    ++i;
    // The parent of the current directory; at a drive's root, the root itself.
    std::string dir(current, 0, current.size() - 1);
    std::size_t pos = dir.rfind('\\');
    p.config.dest_dir = pos == std::string::npos ? current : dir.substr(0, pos + 1);
  } else {
    ++i;
    if (a.empty()) {
      // An empty destination (an unset variable in a script, say) names no directory.
      msg_usage("\"%s\" requires a directory argument.", argv[i - 1]);
    }
    normalise_path(current, a, p.config.dest_dir);
    check_destination(argv[i - 1], p.config.dest_dir);
  }
  flag = true;
  return i;
}

int copy_to(char** argv, int i, Parse& p) {
  return read_destination(argv, i, p.config.copy_files, p);
}
int move_to(char** argv, int i, Parse& p) {
  return read_destination(argv, i, p.config.move_files, p);
}
// A date typed for `option` (argv[i]) that lies after today is read as the system reads
// it, and said: a two-digit year is one of 1980 to 2107 (23 is 2051), which is rarely what
// its user meant.
int read_date(char** argv, int i, DateLimit& limit, Parse& p) {
  int last = parse_date_arg(argv, i, limit, p.start.today);
  if (last > i && limit.date > p.start.today) {
    unsigned day = limit.date & 31, month = (limit.date >> 5) & 15, year = (limit.date >> 9) + 1980;
    msg_note("\"%s\" %s is %u-%s-%u", argv[i], argv[last], day, month_name(month), year);
  }
  return last;
}
int since(char** argv, int i, Parse& p) { return read_date(argv, i, p.config.since, p); }
int before(char** argv, int i, Parse& p) { return read_date(argv, i, p.config.before, p); }

// The bound of "size": digits make a lower bound, '-' and digits an upper bound; what
// follows the digits is ignored (12k is 12), and said, since a unit is never read. The
// number is exact up to the largest file size a host can have.
int size_bound(char** argv, int i, Parse& p) {
  const char* option = argv[i];
  std::string_view v = argv[i + 1] != nullptr ? argv[i + 1] : "";
  if (v.empty() || (v[0] == '-' && (v.size() < 2 || !is_digit(v[1])))) {
    msg_usage("\"%s\" Size argument required.\n", option);
  }
  std::size_t at;
  if (is_digit(v[0])) {
    p.config.size_mode = SIZE_AT_LEAST;
    at = 0;
  } else if (v[0] == '-') {
    p.config.size_mode = SIZE_AT_MOST;
    at = 1;
  } else {
    msg_usage("\"%s\" Invalid size - %s\n", option, argv[i + 1]);
  }
  constexpr std::int64_t kMax = INT64_MAX / 10 - 9;
  std::int64_t value = 0;
  for (; at < v.size() && is_digit(v[at]); ++at) {
    value = value < kMax ? value * 10 + (v[at] - '0') : INT64_MAX;
  }
  p.config.size_limit = value;
  if (at < v.size()) {
    msg_note("\"%s\" %s: read as %lld byte%s; sizes are in bytes", option, argv[i + 1],
             static_cast<long long>(value), value == 1 ? "" : "s");
  }
  return i + 1;
}

int exec_command(char** argv, int i, Parse& p) {
  const char* value = argv[i + 1];
  if (value == nullptr || value[0] == '\0' || value[0] == '-') {
    msg_usage("\"%s\" Command required.\n", argv[i]);
  }
  // The run must not go on without the command it was asked to run.
  std::size_t length = std::string_view(value).size();
  if (!sys_heap_take(length + 1)) msg_fatal("Insufficient memory for command.\n");
  if (!command_is_quotable(value)) {
    msg_usage("\"%s\" A code inside ${...}, $((...)) or $[...] cannot be quoted: %s", argv[i],
              value);
  }
  p.config.exec_command = std::make_shared<std::string>(value);
  p.config.exec_command_set = true;
  return i + 1;
}

template <std::shared_ptr<std::string> SearchConfig::*slot>
int dir_ref(char** argv, int i, Parse& p) {
  return parse_directory_reference(p.config.*slot, argv, i, p.start.current_dir);
}

template <std::shared_ptr<FileEntry> SearchConfig::*slot>
int file_ref(char** argv, int i, Parse& p) {
  return parse_file_reference(p.config.*slot, argv, i, p.start.current_dir);
}

// Every following argument up to the next option is a directory not to enter, kept as
// its full path in lower case (ending in '\\'), so that every spelling of it matches.
int exclude_dirs(char** argv, int i, Parse& p) {
  int j = i + 1;
  for (; argv[j] != nullptr && argv[j][0] != '-'; ++j) {
    PathList typed;
    expand_path_arg(typed, argv[j], p.start.current_dir);
    for (const std::string& dir : typed.items) {
      std::string full;
      // A drive that does not exist keeps the text as typed: it names nothing walked.
      if (!full_path(dir, full)) full = dir;
      if (full.back() != '\\') full += '\\';
      fold_in_place(full);
      if (!path_list_append(p.config.excluded_dirs, full)) {
        msg_fatal("Insufficient memory for Path List.\n");
      }
    }
    path_list_release(typed);
  }
  return j - 1;
}

int move_tree(char** argv, int i, Parse& p) {
  p.config.keep_tree = true;
  p.config.remove_dirs = true;
  return move_to(argv, i, p);
}
int copy_tree(char** argv, int i, Parse& p) {
  p.config.keep_tree = true;
  return copy_to(argv, i, p);
}
int copy_tree_stamped(char** argv, int i, Parse& p) {
  p.config.keep_time = true;
  p.config.keep_tree = true;
  return copy_to(argv, i, p);
}
int copy_stamped(char** argv, int i, Parse& p) {
  p.config.keep_time = true;
  return copy_to(argv, i, p);
}
int kill(char**, int i, Parse& p) {
  p.config.remove_files = true;
  p.config.remove_dirs = true;
  return i;
}

// What giving an option means beyond its reader.
enum : unsigned {
  STOPS_PRINTING = 1,    // an action: the default printing of paths stops
  READS_DETAILS = 2,     // its condition or action reads entries' size, date or time
  READS_ATTRIBUTES = 4,  // its condition or action reads entries' attribute bits
  SELECTS = 8,           // a condition: not every entry is taken
  READS_STAMPS = 16,     // with READS_DETAILS: it reads the date or time
};

struct OptionKeyword {
  const char* keyword;  // without its '-'
  Reader reader;
  unsigned traits;  // STOPS_PRINTING, READS_DETAILS, READS_ATTRIBUTES, SELECTS, READS_STAMPS
  // For --help and the shells' completion: where the option is told of, the values it
  // takes and what it does, in a few words. An alias gives no values and no words: it
  // shares those of the keyword before it.
  OptionGroup group;
  const char* values;
  const char* words;
};

constexpr OptionGroup SELECTING = OptionGroup::selecting;
constexpr OptionGroup ACTING = OptionGroup::acting;
constexpr OptionGroup COPYING = OptionGroup::copying;

// In this order; an alias stands next to its keyword.
const OptionKeyword option_keywords[] = {
    {"name", read_names, SELECTS, SELECTING, "PATTERN...", "entries whose names match a pattern"},
    {"n", read_names, SELECTS, SELECTING, "", ""},
    {"^name", read_not_names, SELECTS, SELECTING, "PATTERN...",
     "leaves out entries whose names match a pattern"},
    {"^n", read_not_names, SELECTS, SELECTING, "", ""},
    {"fname", read_fnames, SELECTS, SELECTING, "PATTERN...",
     "entries whose full paths match a pattern"},
    {"fn", read_fnames, SELECTS, SELECTING, "", ""},
    {"^fname", read_not_fnames, SELECTS, SELECTING, "PATTERN...",
     "leaves out entries whose full paths match a pattern"},
    {"^fn", read_not_fnames, SELECTS, SELECTING, "", ""},
    {"s", silent, 0, ACTING, "", "prints nothing"},
    {"p", force_print, 0, ACTING, "", "prints the path, also when an action is given"},
    {"ls", set_flag<&SearchConfig::list_long>,
     STOPS_PRINTING | READS_DETAILS | READS_STAMPS | READS_ATTRIBUTES, ACTING, "",
     "a listing line: attributes, size, date, time, path"},
    {"ld", set_flag<&SearchConfig::list_numeric>,
     STOPS_PRINTING | READS_DETAILS | READS_STAMPS | READS_ATTRIBUTES, ACTING, "",
     "the listing line with a numeric date"},
    {"rm", set_flag<&SearchConfig::remove_files>, STOPS_PRINTING, ACTING, "", "deletes the files"},
    {"rma", set_flag<&SearchConfig::remove_readonly>, STOPS_PRINTING, ACTING, "",
     "deletes the files, read-only ones too"},
    {"attr", attr_mask<&SearchConfig::attr_required>, READS_ATTRIBUTES | SELECTS, SELECTING,
     "LETTERS", "entries with one of the attributes (a d v s h r)"},
    {"^attr", attr_mask<&SearchConfig::attr_forbidden>, READS_ATTRIBUTES | SELECTS, SELECTING,
     "LETTERS", "entries with none of the attributes"},
    {"attr+", attr_mask<&SearchConfig::attr_to_set>, STOPS_PRINTING | READS_ATTRIBUTES, ACTING,
     "LETTERS", "sets the attributes"},
    {"attr-", attr_mask<&SearchConfig::attr_to_clear>, STOPS_PRINTING | READS_ATTRIBUTES, ACTING,
     "LETTERS", "clears the attributes"},
    {"nr", no_recursion, 0, SELECTING, "", "does not walk subdirectories"},
    {"cp", copy_to, STOPS_PRINTING, COPYING, "[DIR]", "copies the files into DIR, flat"},
    {"mv", move_to, STOPS_PRINTING, COPYING, "[DIR]", "moves the files into DIR, flat"},
    {"si", since, READS_DETAILS | READS_STAMPS | SELECTS, SELECTING, "[DATE|DAYS]",
     "entries dated on or after the date (today)"},
    {"be", before, READS_DETAILS | READS_STAMPS | SELECTS, SELECTING, "[DATE|DAYS]",
     "entries dated before the date (today)"},
    {"size", size_bound, READS_DETAILS | SELECTS, SELECTING, "[-]BYTES",
     "files of at least, or with -, at most BYTES"},
    {"rmdir", set_flag<&SearchConfig::remove_dirs>, STOPS_PRINTING, ACTING, "",
     "removes each walked directory, deepest first"},
    {"exec", exec_command, STOPS_PRINTING, ACTING, "TEMPLATE",
     "runs the command for each entry (%P %D %F %N %E)"},
    {"ex", exec_command, STOPS_PRINTING, ACTING, "", ""},
    {"t", set_flag<&SearchConfig::keep_tree>, 0, SELECTING, "",
     "comparisons and copies keep the tree below the start"},
    {"sum", set_flag<&SearchConfig::sum_sizes>, READS_DETAILS, ACTING, "",
     "totals the sizes at the end"},
    {"exist", dir_ref<&SearchConfig::exist_dir>, SELECTS, SELECTING, "DIR",
     "files whose same-named file is in DIR"},
    {"^exist", dir_ref<&SearchConfig::not_exist_dir>, SELECTS, SELECTING, "DIR",
     "files whose same-named file is not in DIR"},
    {"comp", dir_ref<&SearchConfig::comp_dir>, READS_DETAILS | READS_STAMPS | SELECTS, SELECTING,
     "DIR", "files the same in DIR (size, date and time)"},
    {"^comp", dir_ref<&SearchConfig::not_comp_dir>, READS_DETAILS | READS_STAMPS | SELECTS,
     SELECTING, "DIR", "files that differ in DIR or are missing there"},
    {"lt", file_ref<&SearchConfig::ref_lt>, READS_DETAILS | READS_STAMPS | SELECTS, SELECTING,
     "FILE", "entries older than FILE"},
    {"le", file_ref<&SearchConfig::ref_le>, READS_DETAILS | READS_STAMPS | SELECTS, SELECTING,
     "FILE", "entries not newer than FILE"},
    {"gt", file_ref<&SearchConfig::ref_gt>, READS_DETAILS | READS_STAMPS | SELECTS, SELECTING,
     "FILE", "entries newer than FILE"},
    {"ge", file_ref<&SearchConfig::ref_ge>, READS_DETAILS | READS_STAMPS | SELECTS, SELECTING,
     "FILE", "entries not older than FILE"},
    {"ltdate", file_ref<&SearchConfig::ref_ltdate>, READS_DETAILS | READS_STAMPS | SELECTS,
     SELECTING, "FILE", "entries dated before FILE's date"},
    {"ledate", file_ref<&SearchConfig::ref_ledate>, READS_DETAILS | READS_STAMPS | SELECTS,
     SELECTING, "FILE", "entries dated on or before FILE's date"},
    {"gtdate", file_ref<&SearchConfig::ref_gtdate>, READS_DETAILS | READS_STAMPS | SELECTS,
     SELECTING, "FILE", "entries dated after FILE's date"},
    {"gedate", file_ref<&SearchConfig::ref_gedate>, READS_DETAILS | READS_STAMPS | SELECTS,
     SELECTING, "FILE", "entries dated on or after FILE's date"},
    {"re", set_flag<&SearchConfig::relative_names>, 0, ACTING, "",
     "prints the paths below the start path"},
    {"^dir", exclude_dirs, 0, SELECTING, "DIR...", "does not enter these directories"},
    {"^d", exclude_dirs, 0, SELECTING, "", ""},
    {"mt", move_tree, STOPS_PRINTING, COPYING, "[DIR]",
     "moves keeping the tree, then removes the walked dirs"},
    {"ct", copy_tree, STOPS_PRINTING, COPYING, "[DIR]", "copies keeping the tree below the start"},
    {"cto", copy_tree_stamped, STOPS_PRINTING, COPYING, "[DIR]",
     "copies keeping the tree and each date and time"},
    {"cpo", copy_stamped, STOPS_PRINTING, COPYING, "[DIR]",
     "copies flat, keeping each date and time"},
    {"kill", kill, STOPS_PRINTING, ACTING, "", "-rm and -rmdir together"},
    {"md", set_flag<&SearchConfig::make_dirs>, 0, COPYING, "",
     "makes missing destination dirs without asking"},
    // A dry run reads the attributes, to tell which removals would fail.
    {"dry", set_flag<&SearchConfig::dry_run>, READS_ATTRIBUTES, ACTING, "",
     "writes the lines the run would write, changes nothing"},
    {"print0", set_flag<&SearchConfig::print_host_paths>, STOPS_PRINTING, ACTING, "",
     "prints each host path and a NUL, for xargs -0"},
    {"", nullptr, 0, ACTING, "", ""},
};

// Refuses what the command line cannot have meant, once it is read whole and before
// anything is done: the run would select nothing its user named, or lose files.
void refuse_mistakes(const SearchConfig& c) {
  // A name never holds '\\', '/' or ':' and is never . or ..: such a value is a path
  // typed after the options.
  const PathList* lists[] = {&c.name_patterns, &c.not_name_patterns};
  const char* options[] = {"-name", "-^name"};
  for (int k = 0; k < 2; ++k) {
    for (const std::string& pattern : lists[k]->items) {
      if (pattern == "." || pattern == "..") {
        msg_usage("\"%s\" %s: no name is . or ..; start paths come before the options", options[k],
                  pattern.c_str());
      }
      if (pattern.find_first_of("\\/:") == std::string::npos) continue;
      msg_usage(
          "\"%s\" %s: a name holds no '\\', '/' or ':'; start paths come before the "
          "options, and path patterns belong to -fname",
          options[k], pattern.c_str());
    }
  }
  // The actions run in a fixed order, removal before copy and move: each file would be
  // gone before it was copied.
  if ((c.remove_files || c.remove_readonly) && (c.copy_files || c.move_files)) {
    msg_usage(
        "-rm, -rma and -kill cannot go with a copy or a move: each file would be removed "
        "before it is copied; -mv and -mt move files");
  }
}

}  // namespace

std::vector<OptionHelp> option_help() {
  std::vector<OptionHelp> help;
  for (const OptionKeyword* option = option_keywords; option->reader != nullptr; ++option) {
    if (option->words[0] == '\0' && !help.empty()) {
      help.back().aliases.push_back(option->keyword);
      continue;
    }
    help.push_back(OptionHelp{option->keyword, {}, option->group, option->values, option->words});
  }
  return help;
}

void parse_options(char** argv, int first, const StartValues& start, SearchConfig& config) {
  Parse p{config, start};
  bool misplaced = false;
  for (int i = first; argv[i] != nullptr; ++i) {
    if (argv[i][0] != '-') {
      // An argument that belongs to no option is passed over, and said: its user may
      // have meant a start path.
      msg_error("%s: not an option nor a value; start paths come before the options", argv[i]);
      misplaced = true;
      continue;
    }
    std::string_view keyword = argv[i] + 1;
    const OptionKeyword* option = option_keywords;
    while (option->reader != nullptr && keyword != option->keyword) ++option;
    if (option->reader == nullptr) {
      msg_usage("Invalid option: %s", argv[i] + 1);
    }
    if ((option->traits & STOPS_PRINTING) != 0) config.print_mode &= ~PRINT_DEFAULT;
    if ((option->traits & READS_DETAILS) != 0) config.reads_details = true;
    if ((option->traits & READS_ATTRIBUTES) != 0) config.reads_attributes = true;
    if ((option->traits & SELECTS) != 0) config.selects = true;
    if ((option->traits & READS_STAMPS) != 0) config.reads_stamps = true;
    i = option->reader(argv, i, p);
  }
  refuse_mistakes(config);
  config.name_matchers = compile_name_matchers(config.name_patterns, config.not_name_patterns);
  // A run that changes the tree would act on more than its user named: it ends here,
  // before anything is done.
  if (misplaced && changes_tree(config)) end_run(1);
}
