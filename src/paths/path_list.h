// An ordered list of texts, searched from the head; never sorted.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct PathList {
  std::vector<std::string> items;
  std::size_t held = 0;  // heap bytes taken for the texts
  // For matching: the directories D of the items "D\*" whose D holds no wildcard. Such
  // an item matches exactly the paths that lie directly in D, which one look-up here
  // finds, however many directories a copy has made; the other items are tried in turn.
  std::unordered_set<std::string> star_dirs;
  std::size_t star_items = 0;
  std::vector<std::size_t> other_items;
};

// Appends a copy of the text. False, with sys_error "Not enough memory" and nothing
// appended, when the heap cannot take it.
bool path_list_append(PathList& list, std::string_view text);
// Empties the list and gives its memory back.
void path_list_release(PathList& list);
