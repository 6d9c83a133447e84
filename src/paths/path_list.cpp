/*
 * Keeps three things in step for a path list: the texts in order, the heap bytes charged for them,
 * and an index for matching. An append charges first, so a refusal leaves the list untouched.
 */
#include "paths/path_list.h"

#include "platform/platform.h"

namespace {
// What one node costs on the heap besides its text: the link and the text pointer.
constexpr std::size_t kNodeCost = 2 * sizeof(void*);
}  // namespace

bool path_list_append(PathList& list, std::string_view text) {
  std::size_t cost = kNodeCost + text.size() + 1;
  if (!sys_heap_take(cost)) return false;
  list.items.emplace_back(text);
  list.held += cost;
  // `C:\TMP\*` is indexed as `C:\TMP`; `C:\T?\*` has an earlier wildcard and goes to other_items.
  bool star = text.size() >= 2 && text.substr(text.size() - 2) == "\\*" &&
              text.substr(0, text.size() - 2).find_first_of("*?") == std::string_view::npos;
  if (star) {
    list.star_dirs.emplace(text.substr(0, text.size() - 2));
    // Counts duplicates too, which the set holds once.
    ++list.star_items;
  } else {
    list.other_items.push_back(list.items.size() - 1);
  }
  return true;
}

void path_list_release(PathList& list) {
  sys_heap_release(list.held);
  list.items.clear();
  list.held = 0;
  list.star_dirs.clear();
  list.star_items = 0;
  list.other_items.clear();
}
