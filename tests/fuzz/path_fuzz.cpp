// Fuzz target: typed paths made full (normalise_path, full_path) and start paths
// expanded (expand_path_arg), with a random drive table and current directories. The
// input: setup bytes, a NUL, the current drive's current directory (components
// separated by '\'), a NUL, the typed text.
//
// normalise_path: a result starts at its drive's root and never above it, is lower case
// without '/', and normalising it again gives it back; a relative path fails exactly on
// a drive whose current directory the platform cannot give. full_path: a drive letter,
// ":\" and components without "." or ".."; it gives itself back. Both agree on a path
// of plain names. expand_path_arg: directory paths ending in a backslash, one for every
// drive letter listed before the colon. A network or device path (two separators at
// the start) ends the run in both readers of typed paths and has no full path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/streams.h"
#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "fuzz_support.h"
#include "paths/normalise.h"
#include "testing/machine_start.h"
#include "testing/memory_machine.h"

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A current directory the machine can hold: upper-case components of safe characters.
std::string directory_of(const std::string& text) {
  std::string dir, part;
  auto flush = [&] {
    if (part.empty()) return;
    if (!dir.empty()) dir += '\\';
    dir += part.substr(0, 12);
    part.clear();
  };
  for (char c : text) {
    if (c == '\\') {
      flush();
    } else if (is_letter(c)) {
      part += static_cast<char>(c & ~0x20);
    } else if (c >= '0' && c <= '9') {
      part += c;
    } else {
      part += '_';
    }
  }
  flush();
  return dir;
}

// Plain names only (letters, digits, '_'), separated by single backslashes, optionally
// after a drive: a path that both readers must make the same full path of.
bool plain_path(const std::string& text) {
  std::size_t at = text.size() >= 2 && text[1] == ':' ? 2 : 0;
  if (at == 2 && !is_letter(text[0])) return false;
  if (at == text.size()) return false;
  bool after_separator = true;
  for (std::size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (after_separator) return false;
      after_separator = true;
    } else if (is_letter(c) || (c >= '0' && c <= '9') || c == '_') {
      after_separator = false;
    } else {
      return false;
    }
  }
  return !after_separator;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> f = fuzz_fields(data, size, 3);
  std::string setup = f[0] + std::string(3, '\0');
  const std::string& text = f[2];

  // Drives A, B, D and E exist by the bits of the first byte; C always does.
  const char kDrives[] = {'A', 'B', 'D', 'E'};
  bool exists[26] = {};
  exists[2] = true;
  MemoryMachine m;
  for (int i = 0; i < 4; ++i) {
    if ((setup[0] >> i & 1) != 0) {
      m.add_drive(kDrives[i]);
      exists[kDrives[i] - 'A'] = true;
    }
  }
  std::vector<char> present;
  for (int d = 0; d < 26; ++d) {
    if (exists[d]) present.push_back(static_cast<char>('A' + d));
  }
  char current = present[static_cast<unsigned char>(setup[1]) % present.size()];
  std::string cwd = directory_of(f[1]);
  for (char drive : present) {
    std::string dir =
        drive == current ? cwd : ((setup[2] >> (drive - 'A') & 1) != 0 ? "DATA\\OLD" : "");
    if (!dir.empty()) {
      m.add_dir(std::string(1, drive) + ":\\" + dir);
      m.set_cwd(drive, dir);
    }
  }
  m.set_current_drive(current);
  start_machine(m);
  set_program_name("PROG");
  std::string current_dir =
      std::string(1, fold_char(current)) + ":\\" + cwd + (cwd.empty() ? "" : "\\");
  fold_in_place(current_dir);
  std::string d = "current " + current_dir + ", text [" + fuzz_shown(text) + "]";

  if (dos_path_is_network(text)) {
    auto ends = [](auto&& read) {
      try {
        read();
      } catch (const MachineExit& e) {
        return e.status == 1;
      }
      return false;
    };
    std::string out;
    PathList list;
    FUZZ_CHECK(ends([&] { normalise_path(current_dir, text, out); }), d);
    FUZZ_CHECK(ends([&] { expand_path_arg(list, text, current_dir); }) && list.items.empty(), d);
    FUZZ_CHECK(!full_path(text, out), d);
    return 0;
  }

  // normalise_path
  std::string out;
  bool ok = normalise_path(current_dir, text, out);
  d += ", normalised [" + fuzz_shown(out) + "]";
  bool has_drive = text.size() >= 2 && text[1] == ':';
  // A drive alone ("a:") names its root.
  std::size_t after_drive = has_drive ? 2 : 0;
  bool relative =
      text.size() > after_drive && text[after_drive] != '\\' && text[after_drive] != '/';
  if (text.empty()) {
    FUZZ_CHECK(!ok && out.empty(), d);
  } else {
    char drive = has_drive ? fold_char(text[0]) : current_dir[0];
    bool known = drive == current_dir[0] || (is_letter(drive) && exists[drive - 'a']);
    // Only a relative path needs its drive's current directory.
    FUZZ_CHECK(ok == (!relative || known), d);
    // A result keeps the drive as typed, with a '/' there read as '\' like any other.
    if (ok && drive == '/') drive = '\\';
    FUZZ_CHECK(out.size() >= 2 && out[0] == drive && out[1] == ':', d);
    if (ok) {
      FUZZ_CHECK(out.size() == 2 || out[2] == '\\', d);
      FUZZ_CHECK(out != std::string(1, drive) + ":\\", d);
      for (char c : out) FUZZ_CHECK(c != '/' && !(c >= 'A' && c <= 'Z'), d);
      std::string again;
      FUZZ_CHECK(normalise_path(current_dir, out, again) && again == out,
                 d + ", again [" + fuzz_shown(again) + "]");
    } else {
      FUZZ_CHECK(out == std::string(1, drive) + ":\\", d);
    }
  }

  // full_path
  std::string full;
  bool full_ok = full_path(text, full);
  d += ", full [" + fuzz_shown(full) + "]";
  if (text.empty()) {
    FUZZ_CHECK(!full_ok, d);
  } else {
    char drive = has_drive ? fold_char(text[0]) : fold_char(current);
    FUZZ_CHECK(full_ok == (is_letter(drive) && exists[drive - 'a']), d);
  }
  if (full_ok) {
    FUZZ_CHECK(
        full.size() >= 3 && full[1] == ':' && full[2] == '\\' && full[0] >= 'a' && full[0] <= 'z',
        d);
    std::string rest = full.substr(3);
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();
    if (!rest.empty()) {
      std::size_t pos = 0;
      for (;;) {
        std::size_t end = rest.find('\\', pos);
        std::string part =
            rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        FUZZ_CHECK(
            !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos, d);
        if (end == std::string::npos) break;
        pos = end + 1;
      }
    }
    std::string again;
    FUZZ_CHECK(full_path(full, again) && again == full, d + ", again [" + fuzz_shown(again) + "]");
    if (plain_path(text)) {
      std::string folded = full;
      fold_in_place(folded);
      FUZZ_CHECK(ok && folded == out, d);
    }
  }

  // expand_path_arg
  PathList list;
  expand_path_arg(list, text, current_dir);
  std::string work = text;
  for (char& c : work) c = c == '/' ? '\\' : c;
  std::size_t colon = text == "." || text == ".." ? std::string::npos : work.find(':');
  FUZZ_CHECK(list.items.size() == (colon != std::string::npos && colon >= 2 ? colon : 1), d);
  for (const std::string& item : list.items) {
    FUZZ_CHECK(!item.empty() && item.back() == '\\' && item.find('/') == std::string::npos, d);
    if (colon == std::string::npos) FUZZ_CHECK(item.size() >= 2 && item[1] == ':', d);
  }
  return 0;
}
