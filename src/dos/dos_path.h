// A DOS path taken apart into its drive and its components.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A path taken apart: its drive (0 = A) and its components from the drive's root,
// "." and ".." already applied (".." never climbs above the root).
struct DosPath {
  int drive = 0;
  std::vector<std::string> parts;
};

// True when `path` begins with two separators ("\\server\share", "//server", "\\?\",
// "\\.\"): a network or device path. The DOS view has drive letters only, so such a
// path names nothing, and never a folder of the current drive.
bool dos_path_is_network(std::string_view path);

// Reads `path` against the current drive and the current directory of every drive
// (`cwds[d]` for drive d, as sys_get_cwd gives it). '\' and '/' both separate. Fails
// with ERR_NODRIVE when the drive is no letter, ERR_NOENT when the path is empty or a
// network or device path.
int dos_path_parse(const std::string& path, int current_drive, const std::string cwds[26],
                   DosPath& out);

// The name a program calls itself, from its own path (the first element of the argument
// list, a host path or a DOS one): the text after its last '\' or '/', cut at its first
// '.'; the case as given. C:\UTIL\PROG.EXE and /usr/bin/prog.exe both give PROG or prog.
std::string program_name_of(std::string_view program_path);
