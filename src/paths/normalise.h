// Typed paths made into the forms that the rest of the program compares and walks.
#pragma once

#include <string>
#include <string_view>

#include "paths/path_list.h"

// Ends the run with a message when `text` is a network or device path
// (dos_path_is_network): no typed path may be read as a folder of the current drive.
void refuse_network_path(std::string_view text);

// Makes a full path of an option value against `base` (current_dir): the drive, the
// directory from the root, "." and ".." at its start resolved, '\' separators, lower
// case; a drive's root comes out as the drive and colon alone. False for an empty
// text (`out` empty) and for a relative path on a drive whose current directory the
// platform cannot give (`out` then holds the drive, a colon and a backslash). A network
// or device path ends the run (refuse_network_path).
bool normalise_path(const std::string& base, std::string_view text, std::string& out);

// Turns one start-path argument (or one value of "^dir") into directory paths ending
// in a backslash and appends them to `list`: "." and ".." of `current_dir` (drive and
// directory, lower case, ending in '\'), drive lists such as ACD:, the current drive put
// before a path without one; otherwise kept as typed. Ends the run when the list cannot
// take a path, and for a network or device path.
void expand_path_arg(PathList& list, std::string_view text, const std::string& current_dir);

// The full path of a typed path, for reaching it and for comparing it with others: its
// drive (a lower-case letter), a backslash and every component from the drive's root,
// "." and ".." applied wherever they stand (".." never climbs above the root), '/' read
// as '\'. A relative path starts from its drive's current directory as the platform
// gives it, spelled as the host spells it; typed components keep their case. The result
// ends in a backslash when the text does and at a root. False for an empty text and for
// a drive that does not exist.
bool full_path(std::string_view text, std::string& out);
