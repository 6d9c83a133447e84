// The pattern lists of "name", "^name", "fname" and "^fname": given inline, in an index
// file named with "@", or on standard input after a lone "-".
#pragma once

#include "paths/path_list.h"

// Where the values of a list came from.
enum class ListSource { command_line, index_file, standard_input };

#include <string>

// How values become patterns: lower-cased names, or with `full_paths` full paths made
// against `current_dir`.
struct ListValues {
  bool full_paths = false;
  const std::string& current_dir;
};

// Reads the list that follows the option at argv[index] into `list`, each value as
// `values` says. Gives the index of the last argument that belongs to the option (`index`
// itself when none does), and sets `source`. Lines of an index file and of standard
// input end at a line feed, a carriage return or both.
int read_name_list(PathList& list, char** argv, int index, const char* label, ListValues values,
                   ListSource& source);

// Reads values from standard input, one a line, up to an empty line or the end of
// input; prompts with the label before each line when standard input is a device.
// A line longer than 32 KiB ends the run ("Standard input - Line too long"), and so
// does standard input that cannot be read (msg_input_failed).
void read_names_from_input(PathList& list, const char* label, ListValues values);
