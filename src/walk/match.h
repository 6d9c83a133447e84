// The program's own wildcard matcher for name and path patterns. Texts and patterns
// are compared exactly (both arrive lower-cased). Unlike the directory search, a '?'
// never matches a missing character, and a pattern without a dot matches any
// extension. Names and extensions of any length are compared in full.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paths/path_list.h"

// One side of a name pattern, split at its dot, with how it is compared: "*" takes
// any text, a piece without wildcards only itself, any other by match_pattern.
struct PatternPart {
  enum Kind { any, literal, wild };
  std::string_view text;
  Kind kind = any;
};

// A name pattern taken apart once, to be matched against many names. It refers to the
// pattern's text, which must outlive it.
struct NamePattern {
  bool empty = true;  // the empty pattern, which matches nothing
  bool has_dot = false;
  // "*." and a literal extension: a text matches when it ends in the dot and the
  // extension, since any of its dots may split it.
  bool by_suffix = false;
  PatternPart base;
  PatternPart ext;
};

NamePattern compile_name_pattern(std::string_view pattern);

// The include and exclude name patterns of a run, taken apart, with their own copy of
// the texts they refer to.
struct NameMatchers {
  std::vector<std::string> texts;
  std::vector<NamePattern> take;
  std::vector<NamePattern> drop;

  NameMatchers() = default;
  NameMatchers(const NameMatchers&) = delete;
  NameMatchers& operator=(const NameMatchers&) = delete;
};

std::shared_ptr<const NameMatchers> compile_name_matchers(const PathList& take,
                                                          const PathList& drop);

// True when the text matches the pattern by base and extension: each is split at the
// first '.' after its last backslash; a pattern without one has the extension "*". A
// name with several dots may split at any of them. The empty pattern matches nothing.
bool match_name(std::string_view text, const NamePattern& pattern);
bool match_name(std::string_view text, std::string_view pattern);

// True when a pattern of the list matches the path: only patterns whose last backslash
// stands where the path's does are tried, so directory parts of the same length only.
bool match_path_list(const PathList& list, std::string_view path);

// True when the whole text matches the pattern with '*' and '?'.
bool match_pattern(std::string_view text, std::string_view pattern);

// The star-free piece laid over the text at `pos`; with `whole` the text must end
// where the piece does.
bool match_piece(std::string_view text, std::size_t pos, std::string_view piece, bool whole);
