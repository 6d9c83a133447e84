// The destination directory of copying and moving.
#pragma once

// Reads the destination after the option at argv[index] into dest_dir (the current
// directory when none follows), advancing `index` past a destination it takes; sets
// `flag` and stops the default printing.
void parse_dest_arg(char** argv, int& index, bool& flag);
