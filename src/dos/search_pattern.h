// The directory search's names: which names it can show, and its wildcard rule.
#pragma once

#include <string_view>

bool has_wildcards(std::string_view text);

// The directory search's pattern rule, without regard to case (case_fold.h): "*.*" and
// "*" find every name; otherwise a pattern with a dot compares name and extension (each split
// at the last dot) separately, a pattern without one the whole name. '*' stands for
// the rest of its part, so whatever follows it in that part of the pattern counts for
// nothing ("a*z.txt" finds a.txt, "a.*x" finds a.txt); '?' for one character or none at
// the end of its part.
bool wildcard_match(std::string_view name, std::string_view pattern);

// A name that the DOS view can show: no '\', ':', '*', '?' and no control character.
bool showable_name(std::string_view name);
// The length of a name ending in '\0' when the DOS view can show it; 0 when not. At
// least 15 more bytes after the '\0' may be read (a directory read's block with room
// past its end): it looks at sixteen at a time.
std::size_t showable_length(const char* name);
