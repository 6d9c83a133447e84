// Fuzz target: whole runs over a random in-memory tree with random options. The input:
// the tree (three bytes an entry: its parent, its kind and attributes, its name), a NUL,
// then the run (a start path, options with their values, answers to questions).
//
// Each run is made twice on the same tree: once with the selection alone, which prints
// what it takes and must change nothing, and once with the actions too. Afterwards every
// entry that is gone or changed must be one that the selection took; the only others
// allowed are walked directories that -rmdir, -kill and -mt remove (empty ones, so what
// was in them went by the same rule), and entries of a destination directory.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "cli/machine_run.h"
#include "console/streams.h"
#include "dos/case_fold.h"
#include "fuzz_support.h"
#include "paths/normalise.h"
#include "testing/memory_machine.h"

namespace {

struct Seeded {
  std::string path;  // full, with the names as made (case twins differ)
  bool dir;
  std::uint8_t attr;
  std::string data;
  DosDate date;
  DosTime time;
};

// Names: DOS-like ones, case twins, several dots, a dot file, and any single byte the
// DOS view can show in front of a letter.
const char* const kNames[] = {"A",
                              "a",
                              "B.TXT",
                              "b.txt",
                              "MAIN.C",
                              "main.c",
                              "SUB",
                              "sub",
                              "X.TAR.GZ",
                              ".ENV",
                              "LONG NAME WITH SPACES.DOC",
                              "R'Q",
                              "%P",
                              "READ.ME.",
                              "..X",
                              "Z"};

// One entry of the tree: `b0` picks the parent among the directories made so far, `b1`
// the kind (bit 0), the attributes (bits 1-4) and the date, `b2` the name.
void add_entry(MemoryMachine& m, std::vector<std::string>& dirs, std::uint8_t b0, std::uint8_t b1,
               std::uint8_t b2) {
  const std::string& parent = dirs[b0 % dirs.size()];
  std::string name;
  if (b2 < 0x20) {
    name = kNames[b2 % 16];
  } else if (b2 == '\\' || b2 == '/' || b2 == ':' || b2 == '*' || b2 == '?' || b2 == 0x7F) {
    name = "Q";
  } else {
    name = std::string(1, static_cast<char>(b2)) + "n";
  }
  MemNode* dir = m.find_node(parent);
  if (dir == nullptr) return;
  for (const auto& child : dir->children) {
    if (child->name == name) return;  // the same name twice is no tree
  }
  std::uint8_t attr =
      static_cast<std::uint8_t>(((b1 >> 1) & 0x07) | ((b1 & 0x10) != 0 ? ATTR_ARCHIVE : 0));
  MemNode* node;
  if ((b1 & 1) != 0) {
    node =
        m.add_dir(parent + "\\" + name, static_cast<std::uint8_t>(ATTR_DIRECTORY | (attr & 0x06)));
    if (dirs.size() < 40) dirs.push_back(parent + "\\" + name);
  } else {
    node = m.add_file(parent + "\\" + name, std::string(b1 >> 5, 'x'), attr,
                      static_cast<DosDate>(0x14CD + (b1 >> 5) * 0x200), 0x6000);
  }
  node->name = name;  // as made: the machine keeps other spellings than upper case too
}

void snapshot(const MemNode& dir, const std::string& path, std::map<std::string, Seeded>& out) {
  for (const auto& child : dir.children) {
    if ((child->attr & ATTR_VOLUME) != 0) continue;
    std::string p = path + "\\" + child->name;
    out[p] = {p, child->is_dir(), child->attr, child->data, child->date, child->time};
    if (child->is_dir()) snapshot(*child, p, out);
  }
}

std::map<std::string, Seeded> snapshot_all(MemoryMachine& m) {
  std::map<std::string, Seeded> out;
  for (const char* drive : {"C:", "D:"}) {
    MemNode* root = m.find_node(std::string(drive) + "\\");
    if (root != nullptr) snapshot(*root, drive, out);
  }
  return out;
}

std::string folded(std::string text) {
  fold_in_place(text);
  return text;
}

bool below(const std::string& path, const std::string& dir) {
  std::string p = folded(path), d = folded(dir);
  if (!d.empty() && d.back() == '\\') d.pop_back();
  return p == d || (p.size() > d.size() && p.compare(0, d.size(), d) == 0 && p[d.size()] == '\\');
}

struct Option {
  const char* keyword;
  int kind;   // 0 no value, 1 a pattern, 2 a path pattern, 3 letters, 4 a destination,
              // 5 a comparison directory, 6 a date, 7 a size, 8 a directory to skip,
              // 9 a command, 10 a reference file
  bool acts;  // changes the tree, or its printing: left out of the selection's run
  bool removes_dirs;
  const char* stand_in = nullptr;  // what the selection's run keeps of it
};

const Option kOptions[] = {
    {"-name", 1, false, false},    {"-^name", 1, false, false},   {"-fname", 2, false, false},
    {"-^fname", 2, false, false},  {"-attr", 3, false, false},    {"-^attr", 3, false, false},
    {"-attr+", 3, true, false},    {"-attr-", 3, true, false},    {"-rm", 0, true, false},
    {"-rma", 0, true, false},      {"-rmdir", 0, true, true},     {"-kill", 0, true, true},
    {"-mt", 4, true, true, "-t"},  {"-mv", 4, true, false},       {"-cp", 4, true, false},
    {"-ct", 4, true, false, "-t"}, {"-cpo", 4, true, false},      {"-cto", 4, true, false, "-t"},
    {"-t", 0, false, false},       {"-nr", 0, false, false},      {"-s", 0, true, false},
    {"-p", 0, false, false},       {"-ls", 0, true, false},       {"-ld", 0, true, false},
    {"-sum", 0, true, false},      {"-re", 0, true, false},       {"-size", 7, false, false},
    {"-si", 6, false, false},      {"-be", 6, false, false},      {"-^dir", 8, false, false},
    {"-exist", 5, false, false},   {"-^exist", 5, false, false},  {"-comp", 5, false, false},
    {"-^comp", 5, false, false},   {"-exec", 9, true, false},     {"-lt", 10, false, false},
    {"-ge", 10, false, false},     {"-gtdate", 10, false, false},
};

const char* const kPatterns[] = {"*.c",  "*",   "a*", "*.txt", "b*.*",  ".env",
                                 "*.gz", "sub", "?",  "*.",    "x.tar", "%p"};
const char* const kPathPatterns[] = {"c:\\t\\*", "c:\\t\\*\\*.c", "c:\\t\\sub\\*.*", "c:\\*\\a"};
const char* const kLetters[] = {"h", "r", "s", "a", "d", "hs", "rd", "rhsa"};
// Destinations: outside the tree, inside it, on another drive.
const char* const kDestinations[] = {"c:\\d", "c:\\t\\sub", "d:\\x", "c:\\t\\new"};
const char* const kDates[] = {"1-1-80", "5", "12-31-99", "6-13-90", "0"};
const char* const kSizes[] = {"1", "-3", "0", "-0"};
const char* const kSkipped[] = {"c:\\t\\sub", "c:\\t\\a", "sub", "c:\\t"};
const char* const kCommands[] = {"echo %P", "rm %f", "x %d %n %e"};
const char* const kReferences[] = {"c:\\t\\a", "c:\\ref", "c:\\t\\b.txt"};
const char* const kStarts[] = {"c:\\t", "c:\\t\\", "c:\\t\\*.c", "c:\\t\\sub",
                               ".",     "c:t",     "c:\\t\\a",   "sub"};

template <std::size_t N>
const char* pick(const char* const (&table)[N], std::uint8_t byte) {
  return table[byte % N];
}

int run_once(MemoryMachine& m, const std::vector<std::string>& args) {
  return run_on_machine(m, "C:\\PROG.EXE", args);
}

void seed(MemoryMachine& m, const std::string& tree) {
  m.add_drive('D');
  m.add_dir("C:\\T\\SUB");
  m.add_dir("C:\\D");
  m.add_dir("C:\\CMP");
  m.add_file("C:\\CMP\\MAIN.C", "x");
  m.add_file("C:\\REF", "ref", ATTR_ARCHIVE, 0x14CD, 0x6000);
  m.set_cwd('C', "T");
  std::vector<std::string> dirs = {"C:\\T", "C:\\T\\SUB"};
  for (std::size_t i = 0; i + 2 < tree.size() && i < 3 * 48; i += 3) {
    add_entry(m, dirs, static_cast<std::uint8_t>(tree[i]), static_cast<std::uint8_t>(tree[i + 1]),
              static_cast<std::uint8_t>(tree[i + 2]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> f = fuzz_fields(data, size, 2);
  const std::string& tree = f[0];
  const std::string& choice = f[1];
  if (choice.empty()) return 0;

  // The command line, and the same without what acts.
  std::vector<std::string> all, selection;
  std::string start = pick(kStarts, static_cast<std::uint8_t>(choice[0]));
  all.push_back(start);
  selection.push_back(start);
  bool removes_dirs = false, recurse = true;
  std::vector<std::string> destinations, skipped;
  std::deque<int> keys;
  std::size_t i = 1;
  for (; i + 1 < choice.size() && all.size() < 24; i += 2) {
    auto b = static_cast<std::uint8_t>(choice[i]);
    auto v = static_cast<std::uint8_t>(choice[i + 1]);
    if (b >= 0xF0) {
      keys.push_back("ynaqYN\r"[v % 7]);
      continue;
    }
    const Option& o = kOptions[b % (sizeof kOptions / sizeof kOptions[0])];
    std::vector<std::string> words = {o.keyword};
    switch (o.kind) {
      case 1: words.push_back(pick(kPatterns, v)); break;
      case 2: words.push_back(pick(kPathPatterns, v)); break;
      case 3: words.push_back(pick(kLetters, v)); break;
      case 4:
        words.push_back(pick(kDestinations, v));
        destinations.push_back(words.back());
        break;
      case 5: words.push_back("c:\\cmp"); break;
      case 6: words.push_back(pick(kDates, v)); break;
      case 7: words.push_back(pick(kSizes, v)); break;
      case 8:
        words.push_back(pick(kSkipped, v));
        skipped.push_back(words.back());
        break;
      case 9: words.push_back(pick(kCommands, v)); break;
      case 10: words.push_back(pick(kReferences, v)); break;
      default: break;
    }
    if (std::string(o.keyword) == "-nr") recurse = false;
    removes_dirs = removes_dirs || o.removes_dirs;
    all.insert(all.end(), words.begin(), words.end());
    if (!o.acts) selection.insert(selection.end(), words.begin(), words.end());
    // Copying and moving a tree compare with the same path below the comparison
    // directories: the selection's run keeps that.
    if (o.acts && o.stand_in != nullptr) selection.push_back(o.stand_in);
  }

  MemoryMachine first;
  seed(first, tree);
  std::map<std::string, Seeded> before = snapshot_all(first);
  first.keys = keys;
  run_once(first, selection);
  std::map<std::string, Seeded> untouched = snapshot_all(first);

  std::string d = "command:";
  for (const std::string& a : all) d += " " + fuzz_shown(a);
  d += "\ntree:\n" + first.tree();

  // The selection alone changes nothing.
  FUZZ_CHECK(untouched.size() == before.size(), d + "\nafter selection:\n" + first.tree());

  MemoryMachine second;
  seed(second, tree);
  second.keys = keys;
  run_once(second, all);
  std::map<std::string, Seeded> after = snapshot_all(second);

  // What the selection took, as full paths in lower case, read on a machine whose
  // current directory is C:\T as in both runs.
  MemoryMachine names;
  seed(names, "");
  run_reset(&names);
  std::set<std::string> taken;
  std::size_t pos = 0;
  while (pos < first.out.size()) {
    std::size_t end = first.out.find('\n', pos);
    if (end == std::string::npos) end = first.out.size();
    std::string full;
    if (full_path(first.out.substr(pos, end - pos), full)) taken.insert(folded(full));
    pos = end + 1;
  }
  std::string start_full;
  full_path(start == "." ? "c:\\t" : start, start_full);
  std::vector<std::string> skipped_full;
  for (const std::string& skip : skipped) {
    std::string full;
    if (full_path(skip, full)) skipped_full.push_back(full);
  }
  for (const auto& [path, was] : before) {
    auto now = after.find(path);
    bool gone = now == after.end();
    bool changed = !gone && (now->second.attr != was.attr || now->second.data != was.data ||
                             now->second.date != was.date || now->second.time != was.time);
    if (!gone && !changed) continue;
    if (taken.count(folded(path)) != 0) continue;
    bool in_destination = false;
    for (const std::string& dest : destinations)
      in_destination = in_destination || below(path, dest);
    if (in_destination && !gone) continue;
    if (gone && was.dir && removes_dirs && below(path, start_full)) {
      bool walked = recurse || folded(path) == folded(start_full);
      // A directory to skip keeps the walk out of itself and what is below it, when the
      // walk reaches it from the start path.
      for (const std::string& skip : skipped_full) {
        if (below(path, skip) && below(skip, start_full)) walked = false;
      }
      if (walked) continue;
    }
    FUZZ_CHECK(false, d + "\n" + fuzz_shown(path) + (gone ? " was removed" : " was changed") +
                          " without being taken\nselection printed:\n" + first.out +
                          "\nrun printed:\n" + second.out + second.err + "\nafter:\n" +
                          second.tree());
  }
  return 0;
}
