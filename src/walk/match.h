// The program's own wildcard matcher for name and path patterns. Texts and patterns
// are compared exactly (both arrive lower-cased). Unlike the directory search, a '?'
// never matches a missing character, and a pattern without a dot matches any
// extension. Names and extensions of any length are compared in full.
#pragma once

#include <cstddef>
#include <string_view>

#include "paths/path_list.h"

// True when the text matches the pattern by base and extension: each is split at the
// first '.' after its last backslash; a pattern without one has the extension "*". A
// name with several dots may split at any of them. The empty pattern matches nothing.
bool match_name(std::string_view text, std::string_view pattern);

// True when a pattern of the list matches the path: only patterns whose last backslash
// stands where the path's does are tried, so directory parts of the same length only.
bool match_path_list(const PathList& list, std::string_view path);

// True when the whole text matches the pattern with '*' and '?'.
bool match_pattern(std::string_view text, std::string_view pattern);

// The star-free piece laid over the text at `pos`; with `whole` the text must end
// where the piece does.
bool match_piece(std::string_view text, std::size_t pos, std::string_view piece, bool whole);
