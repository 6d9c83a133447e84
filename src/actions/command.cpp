#include "actions/command.h"

#include "console/messages.h"
#include "console/streams.h"
#include "platform/platform.h"

namespace {

// What the DOS program's command buffer costs on the heap: 128 characters and the NUL.
constexpr std::size_t kCommandBufferCost = 129;

// The parts of a path that the codes stand for.
struct PathParts {
  std::string_view dir;   // up to the last separator, which is left out
  std::string_view name;  // after it
};

PathParts split_path(std::string_view path) {
  std::size_t sep = path.find_last_of("/\\");
  if (sep == std::string_view::npos) {
    // A path relative to a drive's current directory: c:report.txt.
    std::size_t colon = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    return {path.substr(0, colon), path.substr(colon)};
  }
  // The host's root keeps its slash; a DOS root gives the drive alone (c:), but a root in
  // the \\?\ form keeps its backslash: \\?\C: names the volume, not its root folder.
  bool keeps_separator =
      (sep == 0 && path[0] == '/') || (path.rfind("\\\\?\\", 0) == 0 && sep == 6 && path[5] == ':');
  std::string_view dir = path.substr(0, keeps_separator ? sep + 1 : sep);
  return {dir, path.substr(sep + 1)};
}

}  // namespace

namespace {

// Expands the template into `line`; true when a code gave the entry's name alone (%F or
// %N), without the path that leads to it.
bool expand_into(CommandLine& line, std::string_view command_template, const std::string& path) {
  PathParts parts = split_path(path);
  std::size_t dot = parts.name.find('.');
  std::size_t last_dot = parts.name.rfind('.');
  std::size_t written = 0;  // the template up to here is in the line
  std::size_t at = 0;
  bool name_alone = false;
  while ((at = command_template.find('%', at)) != std::string_view::npos &&
         at + 1 < command_template.size()) {
    char code = command_template[at + 1];
    if (code >= 'a' && code <= 'z') code = static_cast<char>(code - 'a' + 'A');
    std::string_view text;
    switch (code) {
      case 'D': text = parts.dir; break;
      case 'E':
        text = last_dot == std::string_view::npos ? std::string_view()
                                                  : parts.name.substr(last_dot + 1);
        break;
      case 'F':
        text = parts.name;
        name_alone = true;
        break;
      case 'N':
        text = parts.name.substr(0, dot);
        name_alone = true;
        break;
      case 'P': text = path; break;
      default: at += 2; continue;
    }
    line.write(command_template.substr(written, at - written));
    line.insert(text);
    at += 2;
    written = at;
  }
  line.write(command_template.substr(written));
  return name_alone;
}

}  // namespace

std::string expand_command(std::string_view command_template, const std::string& path) {
  CommandLine line(sys_command_interpreter());
  expand_into(line, command_template, path);
  return line.line();
}

bool command_is_quotable(std::string_view command_template) {
  CommandLine line(sys_command_interpreter());
  expand_into(line, command_template, "x");
  return !line.unquotable();
}

bool entry_command(const FileEntry& entry, std::string_view command_template,
                   std::string& command) {
  const std::string& name = entry_host_name(entry);
  std::string path = sys_command_path(entry.dir, name, entry.path);
  CommandLine line(sys_command_interpreter());
  bool name_alone = expand_into(line, command_template, path);
  if (path.empty() || (name_alone && !sys_command_name_stands(name))) {
    // The command would reach a device or another entry: it is not run.
    sys_error = ERR_NONE;
    msg_error("%s: the command is not run: its name alone would reach a device or another entry",
              entry.path.c_str());
    return false;
  }
  command = line.line();
  return true;
}

void run_entry_command(const FileEntry& entry, const std::string& command_template,
                       bool& interpreter_failed) {
  if (!sys_heap_take(kCommandBufferCost)) {
    msg_warn("Insufficient memory for command.\n");
    return;
  }
  std::string command;
  if (!entry_command(entry, command_template, command)) {
    sys_heap_release(kCommandBufferCost);
    return;
  }
  int status;
  // What the run wrote comes before what the command writes.
  out_flush();
  if (sys_run_command(command, status) != 0 && !interpreter_failed) {
    // Nothing at all can run: said once, and the walk goes on.
    interpreter_failed = true;
    msg_error("The command interpreter cannot be started: %s", sys_error_text(sys_error));
  }
  sys_heap_release(kCommandBufferCost);
}
