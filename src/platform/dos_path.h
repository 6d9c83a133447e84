// Helpers that every platform implementation shares: reading a DOS path into a drive
// and its components, the directory search's wildcards, and packing dates and times.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// A-Z become a-z; nothing else changes.
char fold_char(char c);
std::string fold_text(std::string_view text);
bool equal_folded(std::string_view a, std::string_view b);

// A path taken apart: its drive (0 = A) and its components from the drive's root,
// "." and ".." already applied (".." never climbs above the root).
struct DosPath {
  int drive = 0;
  std::vector<std::string> parts;
};

// Reads `path` against the current drive and the current directory of every drive
// (`cwds[d]` for drive d, as sys_get_cwd gives it). '\' and '/' both separate. Fails
// with ERR_NODRIVE when the drive is no letter, ERR_NOENT when the path is empty.
int dos_path_parse(const std::string& path, int current_drive, const std::string cwds[26],
                   DosPath& out);

bool has_wildcards(std::string_view text);

// The directory search's pattern rule, without regard to case: "*.*" and "*" find
// every name; otherwise a pattern with a dot compares name and extension (each split
// at the last dot) separately, a pattern without one the whole name. '*' stands for
// the rest of its part, '?' for one character or none at the end of its part.
bool wildcard_match(std::string_view name, std::string_view pattern);

// A name that the DOS view can show: no '\', ':', '*', '?' and no control character.
bool showable_name(std::string_view name);

DosDate pack_date(int year, int month, int day);
DosTime pack_time(int hours, int minutes, int seconds);
// Local time of a host time stamp, clamped to the range that the words can hold
// (1 January 1980 at 0:00:00 to 31 December 2107 at 23:59:58).
void pack_host_time(std::time_t when, DosTime& time, DosDate& date);
// The host time of a local date and time.
std::time_t unpack_host_time(DosTime time, DosDate date);
