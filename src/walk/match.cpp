#include "walk/match.h"

bool match_piece(std::string_view text, std::size_t pos, std::string_view piece, bool whole) {
  for (std::size_t k = 0; k < piece.size(); ++k) {
    if (pos + k >= text.size()) return false;
    if (piece[k] != '?' && piece[k] != text[pos + k]) return false;
  }
  return !whole || pos + piece.size() == text.size();
}

bool match_pattern(std::string_view text, std::string_view pattern) {
  std::size_t first_star = pattern.find('*');
  if (first_star == std::string_view::npos) return match_piece(text, 0, pattern, true);
  std::size_t last_star = pattern.rfind('*');
  if (first_star != 0 && !match_piece(text, 0, pattern.substr(0, first_star), false)) {
    return false;
  }
  if (last_star + 1 != pattern.size()) {
    std::string_view last = pattern.substr(last_star + 1);
    if (text.size() < last.size() || !match_piece(text, text.size() - last.size(), last, true)) {
      return false;
    }
  }
  // The middle pieces are sought in order from the start of the text, independently of
  // the first and last pieces.
  std::size_t cursor = 0;
  std::size_t star = first_star;
  while (star != last_star) {
    std::size_t next = pattern.find('*', star + 1);
    std::string_view piece = pattern.substr(star + 1, next - star - 1);
    std::size_t at = cursor;
    while (at <= text.size() && !match_piece(text, at, piece, false)) ++at;
    if (at > text.size()) return false;
    cursor = at + piece.size();
    star = next;
  }
  return true;
}

namespace {

struct Split {
  std::string_view base;
  std::string_view ext;
  bool has_dot;
};

// Split at the dot at or after `from` that follows the last backslash.
Split split_at(std::string_view text, std::size_t from) {
  std::size_t dot = text.find('.', from);
  if (dot == std::string_view::npos) return {text, std::string_view(), false};
  return {text.substr(0, dot), text.substr(dot + 1), true};
}

std::size_t name_start(std::string_view text) {
  std::size_t slash = text.rfind('\\');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

PatternPart compile_part(std::string_view piece) {
  PatternPart part;
  part.text = piece;
  if (piece == "*") {
    part.kind = PatternPart::any;
  } else if (piece.find_first_of("*?") == std::string_view::npos) {
    part.kind = PatternPart::literal;
  } else {
    part.kind = PatternPart::wild;
  }
  return part;
}

bool match_part(std::string_view text, const PatternPart& part) {
  switch (part.kind) {
    case PatternPart::any: return true;
    case PatternPart::literal: return text == part.text;
    case PatternPart::wild: break;
  }
  return match_pattern(text, part.text);
}

bool match_split(const Split& t, const NamePattern& p) {
  if (!match_part(t.base, p.base)) return false;
  if (!p.has_dot) return true;  // the extension pattern "*"
  if (p.ext.text.empty()) return t.ext.empty();
  return match_part(t.ext, p.ext);
}

}  // namespace

NamePattern compile_name_pattern(std::string_view pattern) {
  NamePattern compiled;
  // The empty pattern (a blank line of a list) matches nothing, also no name with an
  // empty base such as ".env", which the host has and DOS never made.
  if (pattern.empty()) return compiled;
  Split p = split_at(pattern, name_start(pattern));
  compiled.empty = false;
  compiled.has_dot = p.has_dot;
  compiled.base = compile_part(p.base);
  compiled.ext = compile_part(p.ext);
  compiled.by_suffix = p.has_dot && compiled.base.kind == PatternPart::any &&
                       compiled.ext.kind == PatternPart::literal && !p.ext.empty();
  return compiled;
}

std::shared_ptr<const NameMatchers> compile_name_matchers(const PathList& take,
                                                          const PathList& drop) {
  auto matchers = std::make_shared<NameMatchers>();
  // Every text is in place before any pattern refers to it.
  matchers->texts = take.items;
  matchers->texts.insert(matchers->texts.end(), drop.items.begin(), drop.items.end());
  std::size_t k = 0;
  for (; k < take.items.size(); ++k) {
    matchers->take.push_back(compile_name_pattern(matchers->texts[k]));
  }
  for (; k < matchers->texts.size(); ++k) {
    matchers->drop.push_back(compile_name_pattern(matchers->texts[k]));
  }
  return matchers;
}

bool match_name(std::string_view text, const NamePattern& pattern) {
  if (pattern.empty) return false;
  if (pattern.by_suffix) {
    std::string_view ext = pattern.ext.text;
    return text.size() > ext.size() && text[text.size() - ext.size() - 1] == '.' &&
           text.ends_with(ext);
  }
  // A name with several dots (a.tar.gz) matches when any of its dots, taken as the split,
  // gives a match, so "*.gz" finds it as "*.tar.gz" does; a name with one dot or none
  // has just the one split.
  std::size_t from = name_start(text);
  for (;;) {
    Split t = split_at(text, from);
    if (match_split(t, pattern)) return true;
    if (!t.has_dot) return false;
    from = t.base.size() + 1;
    if (text.find('.', from) == std::string_view::npos) return false;
  }
}

bool match_name(std::string_view text, std::string_view pattern) {
  return match_name(text, compile_name_pattern(pattern));
}

bool match_path_list(const PathList& list, std::string_view path) {
  std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return false;
  auto tried = [&](const std::string& pattern) {
    return pattern.rfind('\\') == slash && match_name(path, pattern);
  };
  // Items put into the list other than by path_list_append have no index: all are tried.
  if (list.star_items + list.other_items.size() != list.items.size()) {
    for (const std::string& pattern : list.items) {
      if (tried(pattern)) return true;
    }
    return false;
  }
  if (!list.star_dirs.empty() && list.star_dirs.count(std::string(path.substr(0, slash))) != 0) {
    return true;
  }
  for (std::size_t index : list.other_items) {
    if (tried(list.items[index])) return true;
  }
  return false;
}
