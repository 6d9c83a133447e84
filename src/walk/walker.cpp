#include "walk/walker.h"

#include "actions/dispatch.h"
#include "cli/run.h"
#include "console/messages.h"
#include "console/streams.h"
#include "paths/normalise.h"
#include "platform/case_fold.h"
#include "platform/dos_path.h"
#include "platform/dos_stamp.h"
#include "platform/search_pattern.h"
#include "walk/select.h"

namespace {
// What an empty subdirectory list costs on the heap.
constexpr std::size_t kListCost = 16;
}

bool walk_needs_details() {
  const SearchConfig& c = run.config;
  return c.list_long || c.list_numeric || c.sum_sizes || c.size_mode != SIZE_NONE ||
         c.since.is_set || c.before.is_set || c.attr_required.is_set ||
         c.attr_forbidden.is_set || c.attr_to_set.is_set || c.attr_to_clear.is_set ||
         c.comp_dir || c.not_comp_dir || c.ref_lt || c.ref_le || c.ref_gt || c.ref_ge ||
         c.ref_ltdate || c.ref_ledate || c.ref_gtdate || c.ref_gedate;
}

// The attribute, stamp and size of what the search found.
static void take_record(FileEntry& entry, const FindRecord& rec) {
  entry.attr = rec.attr;
  entry.time = rec.time;
  entry.date = rec.date;
  entry.size = rec.size;
}

static void offer(const FileEntry& entry) {
  if (select_entry(entry)) act_on_entry(entry);
}

static bool is_drive_root(const std::string& path) {
  return path.size() >= 2 && path.back() == '\\' && path[path.size() - 2] == ':';
}

// Steps the program out of `dir` when it is the current directory, so that it can be
// removed: the parent becomes the current directory for the rest of the run.
static void leave_if_current(const std::string& dir) {
  std::string folded = dir;
  lower_case(folded);
  std::string current(run.current_dir, 0, run.current_dir.size() - 1);
  if (folded != current) return;
  std::size_t pos = current.rfind('\\');
  if (pos == std::string::npos) return;
  run.current_dir = current.substr(0, pos + 1);
  sys_chdir(run.current_dir);
}

void walk_directory(const std::string& path, int depth) {
  const SearchConfig& config = run.config;
  for (const std::string& excluded : config.excluded_dirs.items) {
    if (equal_folded(path, excluded)) return;
  }
  if (depth == 0) run.base_len = path.size();
  if (!sys_heap_take(kListCost)) {
    msg_warn("Insufficient memory for directory list.\n");
    return;
  }
  PathList subdirs;
  FindWanted wanted{walk_needs_details()};
  // The working path keeps the case in which it came: the platform resolves it without
  // regard to case, and a host name that differs only by case stays distinct.
  std::string work = path;
  std::string removal;
  if (work.size() > 3 && work.back() == '\\' && work[work.size() - 2] != ':') work.pop_back();
  FindRecord rec;
  bool walked_dir = true;
  FileEntry entry;
  if (work.back() != '\\') {
    if (sys_find_first(work, FIND_ALL, rec, wanted) != 0) {
      sys_heap_release(kListCost);
      return;
    }
    walked_dir = (rec.attr & ATTR_DIRECTORY) != 0;
  }
  if (walked_dir) {
    removal = work;
    if (work.back() != '\\') work += '\\';
    work += "*.*";
    std::string lower_path = path;
    lower_case(lower_path);
    for (int found = sys_find_first(work, FIND_ALL, rec, wanted); found == 0;
         found = sys_find_next(rec)) {
      entry.path.assign(lower_path);
      std::size_t name_at = entry.path.size();
      entry.path.append(rec.name);
      for (std::size_t i = name_at; i < entry.path.size(); ++i) {
        entry.path[i] = fold_char(entry.path[i]);
      }
      take_record(entry, rec);
      if ((rec.attr & ATTR_DIRECTORY) != 0) {
        if (rec.name == "." || rec.name == "..") continue;
        if (!path_list_append(subdirs, path + rec.name)) {
          msg_warn("Insufficient memory for directory list.\n");
          path_list_release(subdirs);
          sys_heap_release(kListCost);
          return;
        }
      } else if ((rec.attr & ATTR_VOLUME) != 0) {
        continue;
      }
      offer(entry);
    }
    rec.state.reset();
    if (config.recurse) {
      for (std::size_t i = 0; i < subdirs.items.size(); ++i) {
        walk_directory(subdirs.items[i] + "\\", depth + 1);
        path_list_release_text(subdirs, i);
      }
    }
    path_list_release(subdirs);
  } else {
    entry.path = work;
    lower_case(entry.path);
    take_record(entry, rec);
    offer(entry);
  }
  sys_heap_release(kListCost);
  if (config.remove_dirs && !removal.empty() && !is_drive_root(removal)) {
    std::string shown = removal;
    lower_case(shown);
    out_printf("RMDIR: %s\n", shown.c_str());
    leave_if_current(removal);
    if (sys_rmdir(removal) != 0) msg_error_line("    FAILED");
  }
}
