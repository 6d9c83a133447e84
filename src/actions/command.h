// Command execution: the template of "-exec" with the codes %D, %E, %F, %N and %P
// replaced by parts of the entry's path, run through the command interpreter.
#pragma once

#include <string>
#include <string_view>

#include "walk/file_entry.h"

// The command for an entry whose path, as the interpreter's programs understand it, is
// `path`: every code of `command_template` (any case, left to right, each once) replaced
// by its part of the path, quoted for the interpreter where the code stands in the
// template (CommandLine): outside quotes, inside the template's own quotes, after an
// escape; text a code inserted is never scanned again, and a '%' before any other
// character, or at the end, stays as it is. For a name without a dot, %E is empty and %N
// the whole name.
std::string expand_command(std::string_view command_template, const std::string& path);

// False when a code of `command_template` stands where no quoting keeps a name a plain
// word (CommandLine::unquotable): such a template is refused before the walk.
bool command_is_quotable(std::string_view command_template);

// The command of "-exec" for the entry in `command`: expand_command with the entry's path
// as the interpreter's programs understand it. False, after saying so on standard error
// (a failure of the run), when the command must not run: its name alone would reach a
// device or another entry.
bool entry_command(const FileEntry& entry, std::string_view command_template, std::string& command);

// Runs the command of "-exec", `command_template` expanded for the entry, with the path
// the entry had when the walk found it. Where a code that gives the name alone (%F, %N)
// would reach a device or another entry (sys_command_name_stands), or the path cannot be
// given, the command is not run and that is reported. A command's exit status is not used; an
// interpreter that cannot be started is reported once in the run: `interpreter_failed`
// says it has been.
void run_entry_command(const FileEntry& entry, const std::string& command_template,
                       bool& interpreter_failed);
