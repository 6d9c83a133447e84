/*
 * Decides whether one entry is taken. select_entry first lets pattern_verdict weigh name patterns,
 * full-path patterns and, for plain files, lookups in comparison directories. An entry that passes
 * goes on to the tests on attributes, dates, size and reference stamps, where the first failure
 * rejects it. The configuration is only read, and the lookups leave sys_error as it was.
 */
#include "walk/select.h"

#include "platform/platform.h"
#include "walk/match.h"

namespace {

// Takes the place of a null name_matchers, so the pattern loops need no null test.
const NameMatchers kNoNames;

// The same-named plain file in `dir`, looked up; a directory of that name is absent.
bool find_counterpart(const FileEntry& entry, const std::string& dir, bool keep_tree,
                      FindRecord& rec) {
  std::string path;
  path_in_dir(entry, dir, keep_tree, path);
  // A missing counterpart is an ordinary answer here, so the lookup's error must not linger in
  // sys_error.
  int saved = sys_error;
  bool found = sys_find_first(path, FIND_ALL, rec) == 0 && (rec.attr & ATTR_DIRECTORY) == 0;
  sys_error = saved;
  return found;
}

bool same_file_data(const FileEntry& entry, const FindRecord& rec) {
  return rec.size == entry.size && rec.date == entry.date && rec.time == entry.time;
}

// Entry against a reference: -1 older, 0 the same, 1 newer; by date, then time.
int compare_stamp(const FileEntry& entry, const FileEntry& ref) {
  if (entry.date != ref.date) return entry.date < ref.date ? -1 : 1;
  if (entry.time != ref.time) return entry.time < ref.time ? -1 : 1;
  return 0;
}

bool pattern_verdict(const FileEntry& entry, const SearchConfig& c) {
  std::string_view name = entry_name(entry);
  const NameMatchers& names = c.name_matchers ? *c.name_matchers : kNoNames;
  // Without name or path includes an entry starts out taken, unless empty_include_list is set;
  // with includes, one of them has to match.
  bool taken = names.take.empty() && c.fname_patterns.items.empty() && !c.empty_include_list;
  for (const NamePattern& p : names.take) {
    if (match_name(name, p)) {
      taken = true;
      break;
    }
  }
  for (const NamePattern& p : names.drop) {
    if (match_name(name, p)) {
      taken = false;
      break;
    }
  }
  if (!c.fname_patterns.items.empty() || !c.not_fname_patterns.items.empty()) {
    // Full-path patterns apply to every entry however its start path was typed.
    std::string buffer;
    std::string_view full = full_path_of(entry, buffer);
    if (match_path_list(c.fname_patterns, full)) taken = true;
    if (match_path_list(c.not_fname_patterns, full)) taken = false;
  }
  if (!is_plain_file(entry)) return taken;
  if (!looks_in_other_folders(c)) return taken;
  // Each lookup refills rec, so same_file_data may read it only after find_counterpart has
  // returned true.
  FindRecord rec;
  bool tree = c.keep_tree;
  if (c.exist_dir && !find_counterpart(entry, *c.exist_dir, tree, rec)) taken = false;
  if (c.not_exist_dir && find_counterpart(entry, *c.not_exist_dir, tree, rec)) taken = false;
  if (c.comp_dir &&
      !(find_counterpart(entry, *c.comp_dir, tree, rec) && same_file_data(entry, rec))) {
    taken = false;
  }
  if (c.not_comp_dir && find_counterpart(entry, *c.not_comp_dir, tree, rec) &&
      same_file_data(entry, rec)) {
    taken = false;
  }
  return taken;
}

}  // namespace

bool select_entry(const FileEntry& entry, const SearchConfig& c) {
  if (takes_every_entry(c)) return true;
  if (!pattern_verdict(entry, c)) return false;
  // Every other condition reads attributes, size or stamps.
  if (!c.reads_details && !c.reads_attributes) return true;
  // One bit of the mask is enough, both to pass here and to be rejected by the next test.
  if (c.attr_required.is_set && (entry.attr & c.attr_required.mask) == 0) return false;
  if (c.attr_forbidden.is_set && (entry.attr & c.attr_forbidden.mask) != 0) return false;
  // The since day itself counts and the before day does not: 1 June to 13 June takes the 1st
  // through the 12th.
  if (c.since.is_set && entry.date < c.since.date) return false;
  if (c.before.is_set && entry.date >= c.before.date) return false;
  auto limit = static_cast<std::uint64_t>(c.size_limit);
  if (c.size_mode == SIZE_AT_LEAST && entry.size < limit) return false;
  if (c.size_mode == SIZE_AT_MOST && entry.size > limit) return false;
  if (c.ref_lt && compare_stamp(entry, *c.ref_lt) >= 0) return false;
  if (c.ref_le && compare_stamp(entry, *c.ref_le) > 0) return false;
  if (c.ref_gt && compare_stamp(entry, *c.ref_gt) <= 0) return false;
  if (c.ref_ge && compare_stamp(entry, *c.ref_ge) < 0) return false;
  // These four ignore the time: with a reference at 9:00, a file of 16:30 that day passes
  // ref_ledate but not ref_le.
  if (c.ref_ltdate && entry.date >= c.ref_ltdate->date) return false;
  if (c.ref_ledate && entry.date > c.ref_ledate->date) return false;
  if (c.ref_gtdate && entry.date <= c.ref_gtdate->date) return false;
  if (c.ref_gedate && entry.date < c.ref_gedate->date) return false;
  return true;
}
