// Attribute letters, and the comparison directories and reference files that some
// options name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "walk/file_entry.h"

// The mask of the attribute letters at argv[index] (a, d, v, s, h, r in any case);
// the option is argv[index - 1]. Ends the run when they are missing or wrong.
std::uint8_t parse_attribute_letters(char** argv, int index);

// Reads the directory after the option at argv[index] into `slot` as a full path against
// `current_dir`; gives the index of that argument, also when no memory is left for it
// (the slot then stays empty).
int parse_directory_reference(std::shared_ptr<std::string>& slot, char** argv, int index,
                              const std::string& current_dir);

// Reads the file after the option at argv[index] (against `current_dir`), looks it up at
// once and keeps its attribute, time, date and size in `slot`; gives the index of that
// argument, also when no memory is left for it (the slot then stays empty).
int parse_file_reference(std::shared_ptr<FileEntry>& slot, char** argv, int index,
                         const std::string& current_dir);
