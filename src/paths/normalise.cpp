/*
 * Turns typed paths into three forms: a lower-case full path made against a given directory,
 * entries for a list of start directories, and a full path spelled as typed and as the host has
 * it. The first two refuse network and device paths before they read anything else, and take the
 * current directory from the caller, never empty and ending in a backslash. The third starts from
 * what the platform says and leaves the dot components to dos_path_parse. Nothing is kept between
 * calls.
 */
#include "paths/normalise.h"

#include "console/messages.h"
#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "platform/platform.h"

static bool starts_with(std::string_view text, std::string_view lead) {
  // substr takes no more than there is, so a text shorter than `lead` compares unequal.
  return text.substr(0, lead.size()) == lead;
}

// Drops the last backslash of `out` and what follows it; a drive's root stays.
static void drop_last_component(std::string& out) {
  std::size_t pos = out.rfind('\\');
  if (pos != std::string::npos) out.erase(pos);
}

void refuse_network_path(std::string_view text) {
  if (dos_path_is_network(text)) {
    std::string shown(text);
    msg_usage("Invalid path: %s - network and device paths are not supported: use a drive letter",
              shown.c_str());
  }
}

bool normalise_path(const std::string& base, std::string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return false;
  refuse_network_path(text);
  std::string_view rest = text;
  if (text.size() >= 2 && text[1] == ':') {
    out.assign(text.substr(0, 2));
    rest.remove_prefix(2);
  } else {
    out.assign(base, 0, 2);
  }
  // Only a drive and colon alone leave `rest` empty here, so "A:" means the drive's root, not its
  // current directory.
  if (rest.empty() || rest[0] == '\\' || rest[0] == '/') {
    out.append(rest);
  } else {
    if (out[0] == base[0]) {
      out.assign(base, 0, base.size() - 1);
    } else {
      int letter = out[0] >= 'a' && out[0] <= 'z' ? out[0] - 'a' + 'A' : out[0];
      std::string cwd;
      // Only a letter names a drive: the number 0 that '@' would give means the current one.
      if (letter < 'A' || letter > 'Z' || sys_get_cwd(letter - 'A' + 1, cwd) != 0) {
        out.resize(2);
        out += '\\';
        fold_in_place(out);
        return false;
      }
      out += '\\';
      out += cwd;
    }
    // Leading "." and ".." components; only '\' separates them, except that a lone
    // dot component ended by '/' (../x) counts as one too.
    std::string_view s = rest;
    for (;;) {
      std::size_t bs = s.find('\\');
      if (bs == std::string_view::npos) {
        std::string_view part = s.substr(0, s.find('/'));
        if (part != "." && part != "..") break;
        // For "../x" bs becomes 2, so a component is dropped below and reading goes on at "x"; a
        // bare ".." has nothing after it and ends the loop here.
        bs = part.size() < s.size() ? part.size() : std::string_view::npos;
        if (bs == std::string_view::npos) {
          if (part == "..") drop_last_component(out);
          s = std::string_view();
          break;
        }
      }
      if (starts_with(s, "..")) {
        drop_last_component(out);
        s.remove_prefix(bs + 1);
        continue;
      }
      if (starts_with(s, ".")) s.remove_prefix(bs + 1);
      break;
    }
    // Three characters are a root such as "a:\", made from an empty current directory, which has
    // its backslash already; "c:" and "c:\work" still need one.
    if (out.size() == 2 || out.size() > 3) out += '\\';
    out.append(s);
  }
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  // Must follow the loop above: "/" has become "c:/" and is known as a root only once its slash is
  // turned.
  if (out.size() == 3 && out[2] == '\\') out.pop_back();
  fold_in_place(out);
  return true;
}

bool full_path(std::string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return false;
  int drive = sys_get_drive();
  if (text.size() >= 2 && text[1] == ':') {
    char letter = fold_char(text[0]);
    if (letter < 'a' || letter > 'z') return false;
    drive = letter - 'a';
  }
  std::string cwds[26];
  // Drives count from 0 here but from 1 for sys_get_cwd. A drive without a current directory fails
  // even for a path from the root, where normalise_path would succeed.
  if (sys_get_cwd(drive + 1, cwds[drive]) != 0) return false;
  DosPath dp;
  if (dos_path_parse(std::string(text), sys_get_drive(), cwds, dp) != 0) return false;
  out.assign(1, static_cast<char>('a' + dp.drive));
  out += ":\\";
  for (std::size_t i = 0; i < dp.parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += dp.parts[i];
  }
  char last = text.back();
  // A root already ends in its backslash, so "C:\" does not get a second one.
  if (!dp.parts.empty() && (last == '\\' || last == '/')) out += '\\';
  return true;
}

void expand_path_arg(PathList& list, std::string_view text, const std::string& current_dir) {
  refuse_network_path(text);
  const std::string& cur = current_dir;
  std::string dir(cur, 0, cur.size() - 1);
  std::string work;
  if (text == ".") {
    work = dir;
  } else if (text == "..") {
    std::size_t pos = dir.rfind('\\');
    work = pos == std::string::npos ? dir : dir.substr(0, pos);
  } else {
    // A forward slash is read, and shown, as a backslash.
    work.assign(text);
    for (char& c : work) {
      if (c == '/') c = '\\';
    }
  }
  // Gives each entry its closing backslash: "c:" becomes "c:\", while "c:foo" becomes "c:foo\" and
  // stays relative to its drive.
  auto add = [&list](std::string path) {
    if (path.empty() || path.back() != '\\') path += '\\';
    if (!path_list_append(list, path)) msg_fatal("Insufficient memory for Path List.\n");
  };
  std::size_t colon = work.find(':');
  if (colon == std::string::npos) {
    add(std::string(1, cur[0]) + ":" + work);
  } else if (colon >= 2) {
    for (std::size_t i = 0; i < colon; ++i) add(work[i] + work.substr(colon));
  } else {
    add(work);
  }
}
