// The search configuration: everything the command line asks for. cli/ builds it before
// the walk; from then on every reader takes it as `const SearchConfig&`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "paths/path_list.h"
#include "platform/platform.h"

// A reference file (walk/file_entry.h).
struct FileEntry;
// The name patterns taken apart for matching (walk/match.h).
struct NameMatchers;

struct DateLimit {
  DosDate date = 0;
  bool is_set = false;
};

// An attribute mask and whether its option was given.
struct AttrMask {
  bool is_set = false;
  std::uint8_t mask = 0;
};

enum SizeMode { SIZE_NONE = 0, SIZE_AT_LEAST = 1, SIZE_AT_MOST = 2 };

// Bits of print_mode.
enum : unsigned { PRINT_DEFAULT = 1, PRINT_FORCED = 2 };

struct SearchConfig {
  // An option was given whose condition or action reads entries' size, date, time or
  // attributes: the directory search must fill them in.
  bool reads_details = false;
  // The same for the attribute bits: the search must read the stored attributes.
  bool reads_attributes = false;
  // The same for date and time (with `reads_details`): stamps are converted to local
  // time only when something reads them.
  bool reads_stamps = false;
  // A condition was given: without one, every entry is taken.
  bool selects = false;
  bool recurse = true;
  unsigned print_mode = PRINT_DEFAULT;
  bool list_long = false;
  bool list_numeric = false;
  bool remove_files = false;
  bool remove_dirs = false;
  bool remove_readonly = false;
  AttrMask attr_required;
  AttrMask attr_forbidden;
  AttrMask attr_to_set;
  AttrMask attr_to_clear;
  bool copy_files = false;
  bool move_files = false;
  bool keep_tree = false;
  int size_mode = SIZE_NONE;
  std::int64_t size_limit = 0;
  bool exec_command_set = false;
  bool sum_sizes = false;
  bool relative_names = false;
  bool keep_time = false;
  // -md: every destination directory that a copy or move needs is made without a
  // question, as if it had been answered yes.
  bool make_dirs = false;
  // -dry: every line the run would write is written, and nothing is changed.
  bool dry_run = false;
  // -print0: each selected entry's host path, followed by a NUL.
  bool print_host_paths = false;
  DateLimit since;
  DateLimit before;
  // Comparison directories: full normalised paths, null when not given.
  std::shared_ptr<std::string> exist_dir;
  std::shared_ptr<std::string> not_exist_dir;
  std::shared_ptr<std::string> comp_dir;
  std::shared_ptr<std::string> not_comp_dir;
  // Reference files, null when not given.
  std::shared_ptr<FileEntry> ref_lt;
  std::shared_ptr<FileEntry> ref_le;
  std::shared_ptr<FileEntry> ref_gt;
  std::shared_ptr<FileEntry> ref_ge;
  std::shared_ptr<FileEntry> ref_ltdate;
  std::shared_ptr<FileEntry> ref_ledate;
  std::shared_ptr<FileEntry> ref_gtdate;
  std::shared_ptr<FileEntry> ref_gedate;
  std::string dest_dir;
  std::shared_ptr<std::string> exec_command;
  PathList excluded_dirs;
  PathList not_name_patterns;
  PathList not_fname_patterns;
  PathList name_patterns;
  PathList fname_patterns;
  // `name_patterns` and `not_name_patterns` taken apart once, when the command line has
  // been read; null before.
  std::shared_ptr<const NameMatchers> name_matchers;
  // An include list was to come from an index file or standard input and held no
  // value: entries that no include pattern takes are not selected.
  bool empty_include_list = false;
  // The start paths as typed (each ending in '\'), and the full path of each that names
  // a drive that exists (lower case, ending in '\'), as the run began.
  PathList start_paths;
  std::vector<std::string> start_full;
};

// True when the run asks for an action beyond reporting: it removes files or
// directories, changes attributes, copies, moves or runs commands, also when it is dry
// (worker_plan in actions/dispatch says which of them may use workers, and for what). An
// action added to the configuration that writes anything belongs here.
inline bool acts_on_tree(const SearchConfig& c) {
  return c.remove_files || c.remove_readonly || c.remove_dirs || c.attr_to_set.is_set ||
         c.attr_to_clear.is_set || c.copy_files || c.move_files || !c.dest_dir.empty() ||
         c.exec_command_set;
}

// True when the run may change the tree it walks: it acts on it, and is no dry run.
// What guards the tree against a command line that may not mean what it says asks this.
inline bool changes_tree(const SearchConfig& c) { return acts_on_tree(c) && !c.dry_run; }
