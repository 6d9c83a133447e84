// Typed paths made into the forms that the rest of the program compares and walks.
#pragma once

#include <string>
#include <string_view>

#include "paths/path_list.h"

// Makes a full path of an option value against `base` (current_dir): the drive, the
// directory from the root, "." and ".." at its start resolved, '\' separators, lower
// case; a drive's root comes out as the drive and colon alone. False for an empty
// text (`out` empty) and for a relative path on a drive whose current directory the
// platform cannot give (`out` then holds the drive, a colon and a backslash).
bool normalise_path(const std::string& base, std::string_view text, std::string& out);

// Turns one start-path argument (or one value of "^dir") into directory paths ending
// in a backslash and appends them to `list`: "." and "..", drive lists such as ACD:,
// the current drive put before a path without one; otherwise kept as typed. Ends the
// run when the list cannot take a path.
void expand_path_arg(PathList& list, std::string_view text);

// Lower-cases A to Z in place; nothing else changes.
void lower_case(std::string& text);
