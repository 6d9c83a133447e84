// The platform's contract as tests: every operation of platform.h held to its stated
// result, on any platform. Each platform instantiates them with a host of its own:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, PlatformContract, SomeHost);
// (the in-memory machine in tests/support/testing, each host in its folder).
//
// A host gives a test a folder of its own, the platform in use and that folder current,
// and says in one place where it differs from the others:
//   void set_up(); void tear_down();
//   std::string root;         the folder's DOS path, ending in '\' ("C:\" on a drive's root)
//   std::string other_drive;  an empty folder on another drive (ending in '\'), "" for none
//   char missing_drive;       the letter of a drive that does not exist
//   std::uint8_t new_file_attr;  what a new file's attribute byte reads (archive on hosts
//                                that set it for every file written; 0 on DOS)
//   std::uint8_t kept(directory, attr);  the read-only, hidden, system and archive bits
//       that an entry reads after it was given `attr` (all of them on most hosts)
//   std::string command_path_of(rel);  sys_command_path of the entry `rel` of the folder,
//       reached through its directory's handle, shown as the walk shows it (lower case)
//   std::string command_ending_with(status);  a command line that ends with `status`
//   void remove_interpreter();  makes the command interpreter one that cannot be started
//   void with_console(input, body, out, err);  runs `body` with standard input reading
//       `input` (and the keyboard giving its bytes) from its start, not a device, and
//       standard output and error captured into `out` and `err`, on no terminal
//   void expect_exit(status, err);  expects sys_exit(status) to end the run with that
//       status, with `err` on standard error
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/case_fold.h"
#include "dos/dos_stamp.h"
#include "platform/platform.h"

template <typename Host>
class PlatformContract : public ::testing::Test {
 protected:
  Host host;
  void SetUp() override { host.set_up(); }
  void TearDown() override { host.tear_down(); }

  // The DOS path of `rel` in the test's folder; of the folder itself for "".
  std::string at(const std::string& rel) const { return host.root + rel; }
  std::string on_other_drive(const std::string& rel) const { return host.other_drive + rel; }

  // Seeding and reading through the platform itself, so that every host takes the same:
  // a new file put in place of what is there.
  static void put(const std::string& path, const std::string& data) {
    std::size_t cut = path.rfind('\\');
    std::string name = path.substr(cut + 1);
    // A path relative to the current directory is in ".".
    std::string in = cut == std::string::npos ? "." : path.substr(0, cut > 2 ? cut : cut + 1);
    int dir = sys_open_dir(BY_PATH, in);
    ASSERT_GE(dir, 0) << path;
    if (sys_exists(path)) name = host_name(dir, name);
    TempFile temp;
    ASSERT_GE(sys_create_temp(dir, name, -1, temp), 0) << path;
    ASSERT_EQ(sys_write(temp.handle, data.data(), data.size()), static_cast<long>(data.size()));
    ASSERT_EQ(sys_take_place_of(temp), 0) << path;
    FileId placed;
    ASSERT_EQ(sys_place_temp(temp, placed), 0) << path;
    ASSERT_EQ(sys_close_dir(dir), 0);
  }
  static std::string get(const std::string& path) {
    int h = sys_open(path);
    if (h < 0) return "<none>";
    std::string data;
    char buffer[256];
    for (long n; (n = sys_read(h, buffer, sizeof buffer)) > 0;) {
      data.append(buffer, static_cast<std::size_t>(n));
    }
    sys_close(h);
    return data;
  }
  // The names in a directory but "." and "..", folded and sorted.
  static std::vector<std::string> names(const std::string& dir, std::uint8_t mask = FIND_ALL) {
    std::vector<std::string> found;
    FindRecord rec;
    std::string pattern = dir.back() == '\\' ? dir + "*.*" : dir + "\\*.*";
    for (int r = sys_find_first(pattern, mask, rec); r == 0; r = sys_find_next(rec)) {
      if (rec.name != "." && rec.name != ".." && (rec.attr & ATTR_VOLUME) == 0) {
        found.push_back(fold_text(rec.name));
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // The name of the entry `name` of the directory open as `dir`, as the search there
  // spells it: how an entry the walk found is reached through its directory's handle.
  static std::string host_name(int dir, const std::string& name) {
    FindRecord rec;
    EXPECT_EQ(sys_find_first(dir, name, FIND_ALL, rec), 0) << name;
    return rec.name;
  }
  // The entry at `path` as a search for it gives it, with every field.
  static FindRecord found(const std::string& path) {
    FindRecord rec;
    EXPECT_EQ(sys_find_first(path, FIND_ALL, rec, FindWanted{true, true}), 0) << path;
    rec.state.reset();
    return rec;
  }
  static std::uint8_t dos_bits(std::uint8_t attr) {
    return attr & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
  }
};

TYPED_TEST_SUITE_P(PlatformContract);

// ---- Directories

TYPED_TEST_P(PlatformContract, TheCurrentDriveAndDirectoryAreTheTestsOwnAndChangeByDrive) {
  const std::string& root = this->host.root;
  int drive = fold_char(root[0]) - 'a';
  EXPECT_EQ(sys_get_drive(), drive);
  // The current directory without drive and leading backslash, for the current drive
  // and for that drive by its number.
  std::string folder = root.substr(3, root.size() > 3 ? root.size() - 4 : 0);
  for (int asked : {0, drive + 1}) {
    std::string cwd = "<unset>";
    EXPECT_EQ(sys_get_cwd(asked, cwd), 0);
    EXPECT_EQ(sys_error, ERR_NONE);
    EXPECT_TRUE(equal_folded(cwd, folder)) << cwd << " for drive " << asked;
  }
  std::string none;
  EXPECT_EQ(sys_get_cwd(this->host.missing_drive - 'A' + 1, none), -1);
  EXPECT_EQ(sys_error, ERR_NODRIVE);

  ASSERT_EQ(sys_mkdir(this->at("Sub")), 0);
  EXPECT_EQ(sys_chdir(this->at("SUB")), 0);
  std::string cwd;
  ASSERT_EQ(sys_get_cwd(0, cwd), 0);
  EXPECT_TRUE(equal_folded(cwd, folder.empty() ? "sub" : folder + "\\sub")) << cwd;
  // A relative path starts there; ".." goes back.
  this->put("here", "in sub");
  EXPECT_EQ(this->get(this->at("sub\\here")), "in sub");
  EXPECT_EQ(sys_chdir(".."), 0);
  ASSERT_EQ(sys_get_cwd(0, cwd), 0);
  EXPECT_TRUE(equal_folded(cwd, folder)) << cwd;
  EXPECT_EQ(sys_chdir(this->at("missing")), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  ASSERT_EQ(sys_get_cwd(0, cwd), 0);
  EXPECT_TRUE(equal_folded(cwd, folder)) << cwd;
}

TYPED_TEST_P(PlatformContract, DirectoryHandlesReachTheirEntriesByName) {
  ASSERT_EQ(sys_mkdir(this->at("x")), 0);
  ASSERT_EQ(sys_mkdir(this->at("x\\sub")), 0);
  this->put(this->at("x\\f"), "f");
  int x = sys_open_dir(BY_PATH, this->at("X"));
  ASSERT_GE(x, 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  int sub = sys_open_dir(x, this->host_name(x, "sub"));
  ASSERT_GE(sub, 0);
  // "." names the handle's own directory, and ".." the one that holds it.
  FileId x_id, sub_id, seen;
  ASSERT_EQ(sys_file_id(BY_PATH, this->at("x"), x_id), 0);
  ASSERT_EQ(sys_file_id(BY_PATH, this->at("x\\sub"), sub_id), 0);
  EXPECT_TRUE(dir_identity(sub, seen));
  EXPECT_EQ(seen, sub_id);
  int up = sys_open_dir(sub, "..");
  EXPECT_GE(up, 0);
  EXPECT_TRUE(dir_identity(up, seen));
  EXPECT_EQ(seen, x_id);
  if (up >= 0) sys_close_dir(up);
  EXPECT_EQ(sys_close_dir(sub), 0);
  struct Case {
    int dir;
    std::string name;
    int error;
  };
  const Case cases[] = {
      {x, "missing", ERR_NOENT},
      {x, this->host_name(x, "f"), ERR_NOTDIR},
      {BY_PATH, this->at("missing"), ERR_NOENT},
      {BY_PATH, this->at("x\\f"), ERR_NOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sys_open_dir(c.dir, c.name), -1);
    EXPECT_EQ(sys_error, c.error);
  }
  EXPECT_EQ(sys_close_dir(x), 0);
}

TYPED_TEST_P(PlatformContract, TheSearchGivesDotsFirstMatchesWildcardsAndHonoursTheMask) {
  ASSERT_EQ(sys_mkdir(this->at("t")), 0);
  ASSERT_EQ(sys_mkdir(this->at("t\\sub")), 0);
  for (const char* name : {"a.txt", "b.c", "bc.c", "hidden", "system", "ro"}) {
    this->put(this->at("t\\") + name, name);
  }
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("t\\hidden"), ATTR_HIDDEN), 0);
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("t\\system"), ATTR_SYSTEM), 0);
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("t\\ro"), ATTR_READONLY), 0);
  using Names = std::vector<std::string>;
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    Names names;  // folded and sorted; "." and ".." first where the search gives them
  };
  const Case cases[] = {
      {"*.*", FIND_ALL, {".", "..", "a.txt", "b.c", "bc.c", "hidden", "ro", "sub", "system"}},
      {"*.*", 0, {"a.txt", "b.c", "bc.c", "ro"}},
      {"*.*", ATTR_HIDDEN, {"a.txt", "b.c", "bc.c", "hidden", "ro"}},
      {"*.*",
       ATTR_SYSTEM | ATTR_DIRECTORY,
       {".", "..", "a.txt", "b.c", "bc.c", "ro", "sub", "system"}},
      {"*.c", FIND_FILES, {"b.c", "bc.c"}},
      {"?.c", FIND_FILES, {"b.c"}},
      {"b?.c", FIND_FILES, {"b.c", "bc.c"}},  // '?' at the end of the name: one or none
      {"A.TXT", FIND_FILES, {"a.txt"}},
      {"a.tx?", FIND_FILES, {"a.txt"}},
      {"*.zzz", FIND_ALL, {}},
  };
  int t = sys_open_dir(BY_PATH, this->at("t"));
  ASSERT_GE(t, 0);
  for (bool by_handle : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.pattern) + (by_handle ? " in the handle" : " by path"));
      Names got;
      FindRecord rec;
      int r = by_handle ? sys_find_first(t, c.pattern, c.mask, rec)
                        : sys_find_first(this->at("t\\") + c.pattern, c.mask, rec);
      for (; r == 0; r = sys_find_next(rec)) got.push_back(fold_text(rec.name));
      EXPECT_EQ(sys_error, ERR_NOENT);  // the end of the entries, or no match at all
      // "." and ".." come first, in that order; the rest in directory order.
      std::size_t dots = 0;
      while (dots < got.size() && dots < 2 && got[dots] == (dots == 0 ? "." : "..")) ++dots;
      std::sort(got.begin() + static_cast<std::ptrdiff_t>(dots), got.end());
      EXPECT_EQ(got, c.names);
    }
  }
  EXPECT_EQ(sys_close_dir(t), 0);
  FindRecord rec;
  EXPECT_EQ(sys_find_first(this->at("missing\\*.*"), FIND_ALL, rec), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
}

// What both give for one entry, in one comparable text: the fields that `wanted` asks
// for (date and time only with `stamps` on).
inline std::string contract_line_of(std::string_view name, std::uint8_t attr, DosTime time,
                                    DosDate date, std::uint64_t size, FindWanted wanted) {
  if (!wanted.stamps) time = date = 0;
  return std::string(name) + " attr=" + std::to_string(attr) + " time=" + std::to_string(time) +
         " date=" + std::to_string(date) + " size=" + std::to_string(size);
}

// The search of the directory open as `dir`, as read_dir would give it: without "."
// and "..", nor volume labels.
inline std::vector<std::string> contract_searched(int dir, FindWanted wanted) {
  std::vector<std::string> lines;
  FindRecord rec;
  for (int r = sys_find_first(dir, "*.*", FIND_ALL, rec, wanted); r == 0; r = sys_find_next(rec)) {
    if (rec.name == "." || rec.name == ".." || (rec.attr & ATTR_VOLUME) != 0) continue;
    lines.push_back(contract_line_of(rec.name, rec.attr, rec.time, rec.date, rec.size, wanted));
  }
  return lines;
}

inline std::vector<std::string> contract_lines_of(const DirListing& listing, FindWanted wanted) {
  std::vector<std::string> lines;
  for (const DirRecord& rec : listing.records) {
    lines.push_back(
        contract_line_of(listing.name(rec), rec.attr, rec.time, rec.date, rec.size, wanted));
  }
  return lines;
}

TYPED_TEST_P(PlatformContract, ReadingADirectoryGivesWhatItsSearchGivesForEveryChoiceOfFields) {
  struct File {
    const char* name;
    std::size_t size;
    std::uint8_t attr;
  };
  const File files[] = {
      {"plain.txt", 5, ATTR_ARCHIVE},
      {"hidden.c", 1234, ATTR_HIDDEN | ATTR_SYSTEM},
      {"locked", 0, ATTR_READONLY},
      {".dot", 70000, ATTR_HIDDEN | ATTR_ARCHIVE},
  };
  ASSERT_EQ(sys_mkdir(this->at("t")), 0);
  ASSERT_EQ(sys_mkdir(this->at("t\\sub")), 0);
  for (const File& f : files) {
    std::string path = this->at("t\\") + f.name;
    this->put(path, std::string(f.size, 'x'));
    ASSERT_EQ(sys_set_attr(BY_PATH, path, f.attr), 0) << path;
  }
  int dir = sys_open_dir(BY_PATH, this->at("t"));
  ASSERT_GE(dir, 0);
  DirListing listing;
  for (FindWanted wanted :
       {FindWanted{false, false}, FindWanted{true, false}, FindWanted{false, true},
        FindWanted{true, true}, FindWanted{true, true, false}}) {
    SCOPED_TRACE(testing::Message() << "details " << wanted.details << ", attributes "
                                    << wanted.attributes << ", stamps " << wanted.stamps);
    ASSERT_EQ(read_whole_dir(dir, wanted, listing), 0);
    EXPECT_EQ(sys_error, ERR_NONE);
    EXPECT_EQ(contract_lines_of(listing, wanted), contract_searched(dir, wanted));
    EXPECT_EQ(listing.records.size(), 5u);
    // Read again through the same handle: the same entries, in the same listing.
    ASSERT_EQ(read_whole_dir(dir, wanted, listing), 0);
    EXPECT_EQ(contract_lines_of(listing, wanted), contract_searched(dir, wanted));
  }
  ASSERT_EQ(sys_close_dir(dir), 0);
  // However many threads may read at once, one always may.
  EXPECT_GE(sys_reader_threads(), 1);
  EXPECT_LE(sys_reader_threads(), 64);
}

TYPED_TEST_P(PlatformContract, ADirectoryReadInPartsGivesEveryEntryOnceAlsoWhileItIsEmptied) {
  // Names long enough that a part of any host holds only some of them.
  ASSERT_EQ(sys_mkdir(this->at("t")), 0);
  const int count = 1500;
  auto name_of = [](int k) { return "entry-with-a-name-of-some-length-" + std::to_string(k); };
  for (int k = 0; k < count; ++k) this->put(this->at("t\\") + name_of(k), "");
  for (bool removing : {false, true}) {
    SCOPED_TRACE(removing ? "each part removed before the next" : "read as it is");
    int dir = sys_open_dir(BY_PATH, this->at("t"));
    ASSERT_GE(dir, 0);
    std::vector<std::string> seen;
    int parts = 0;
    DirListing listing;
    for (int more = sys_read_dir(dir, FindWanted{}, listing);;
         more = sys_read_dir_next(dir, FindWanted{}, listing)) {
      ASSERT_GE(more, 0);
      ++parts;
      for (const DirRecord& rec : listing.records) {
        std::string name(listing.name(rec));
        seen.push_back(fold_text(name));
        if (removing) {
          EXPECT_EQ(sys_delete(dir, name), 0) << name;
        }
      }
      listing.clear();
      if (more == 0) break;
    }
    EXPECT_EQ(sys_read_dir_next(dir, FindWanted{}, listing), 0);
    EXPECT_TRUE(listing.records.empty());
    ASSERT_EQ(sys_close_dir(dir), 0);
    EXPECT_GT(parts, 2);
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> all;
    for (int k = 0; k < count; ++k) all.push_back(name_of(k));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(seen, all);
  }
  EXPECT_EQ(this->names(this->at("t")), std::vector<std::string>{});
}

TYPED_TEST_P(PlatformContract, AnEmptyDirectoryAndADriveRootGiveTheirEntriesOnly) {
  ASSERT_EQ(sys_mkdir(this->at("empty")), 0);
  int dir = sys_open_dir(BY_PATH, this->at("empty"));
  ASSERT_GE(dir, 0);
  DirListing listing;
  listing.add("stale", DirRecord{});
  ASSERT_EQ(read_whole_dir(dir, FindWanted{true, true}, listing), 0);
  EXPECT_TRUE(listing.records.empty());
  EXPECT_TRUE(listing.names.empty());
  sys_close_dir(dir);
  for (const std::string& path : {this->at(""), this->host.root.substr(0, 3)}) {
    SCOPED_TRACE(path);
    int root = sys_open_dir(BY_PATH, path);
    ASSERT_GE(root, 0);
    ASSERT_EQ(read_whole_dir(root, FindWanted{}, listing), 0);
    EXPECT_EQ(contract_lines_of(listing, FindWanted{}), contract_searched(root, FindWanted{}));
    for (const DirRecord& rec : listing.records) {
      EXPECT_NE(listing.name(rec), ".");
      EXPECT_NE(listing.name(rec), "..");
    }
    sys_close_dir(root);
  }
  EXPECT_EQ(this->names(this->at("")), std::vector<std::string>{"empty"});
}

// ---- Entries

TYPED_TEST_P(PlatformContract, DirectoriesAreMadeOnceAndRemovedOnlyWhenEmptyAndNotInUse) {
  ASSERT_EQ(sys_mkdir(this->at("d")), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  this->put(this->at("f"), "f");
  EXPECT_EQ(sys_mkdir(this->at("D")), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(sys_mkdir(this->at("f")), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(sys_mkdir(this->at("missing\\d")), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  ASSERT_EQ(sys_mkdir(this->at("d\\in")), 0);
  EXPECT_EQ(sys_rmdir(BY_PATH, this->at("d")), -1);
  EXPECT_EQ(sys_error, ERR_NOTEMPTY);
  // The current directory of a drive is in use, and a drive's root is never removed.
  ASSERT_EQ(sys_chdir(this->at("d\\in")), 0);
  EXPECT_EQ(sys_rmdir(BY_PATH, this->at("d\\in")), -1);
  EXPECT_EQ(sys_error, ERR_BUSY);
  ASSERT_EQ(sys_chdir(this->at("")), 0);
  EXPECT_EQ(sys_rmdir(BY_PATH, this->host.root.substr(0, 3)), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  EXPECT_EQ(sys_rmdir(BY_PATH, this->at("f")), -1);
  EXPECT_EQ(sys_error, ERR_NOTDIR);
  EXPECT_EQ(sys_rmdir(BY_PATH, this->at("missing")), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  // Through the handle of its directory, by the name the search gives, or a new one.
  int d = sys_open_dir(BY_PATH, this->at("d"));
  ASSERT_GE(d, 0);
  EXPECT_EQ(sys_rmdir(d, this->host_name(d, "in")), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  EXPECT_EQ(sys_mkdir(d, "made"), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  EXPECT_EQ(sys_mkdir(d, this->host_name(d, "made")), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(sys_rmdir(d, this->host_name(d, "made")), 0);
  EXPECT_EQ(sys_close_dir(d), 0);
  EXPECT_EQ(sys_rmdir(BY_PATH, this->at("D")), 0);
  EXPECT_EQ(this->names(this->at("")), std::vector<std::string>{"f"});
}

TYPED_TEST_P(PlatformContract, DeletingTakesFilesButNeitherReadOnlyOnesNorDirectories) {
  ASSERT_EQ(sys_mkdir(this->at("d")), 0);
  for (const char* name : {"a", "b", "ro"}) this->put(this->at("d\\") + name, name);
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("d\\ro"), ATTR_READONLY), 0);
  EXPECT_EQ(sys_delete(this->at("D\\A")), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  int d = sys_open_dir(BY_PATH, this->at("d"));
  ASSERT_GE(d, 0);
  EXPECT_EQ(sys_delete(d, this->host_name(d, "b")), 0);
  EXPECT_EQ(sys_close_dir(d), 0);
  EXPECT_EQ(sys_delete(this->at("d\\ro")), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  EXPECT_EQ(sys_delete(this->at("d")), -1);
  EXPECT_EQ(sys_error, ERR_ACCES);
  EXPECT_EQ(sys_delete(this->at("d\\missing")), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  // A wildcard never names an entry to act on.
  EXPECT_EQ(sys_delete(this->at("d\\*")), -1);
  EXPECT_EQ(this->names(this->at("d")), std::vector<std::string>{"ro"});
  EXPECT_EQ(sys_make_writable(BY_PATH, this->at("d\\ro")), 0);
  EXPECT_EQ(sys_delete(this->at("d\\ro")), 0);
}

TYPED_TEST_P(PlatformContract, ExistsTellsWhatIsThereAndLeavesTheErrorAlone) {
  ASSERT_EQ(sys_mkdir(this->at("d")), 0);
  this->put(this->at("d\\f"), "f");
  struct Case {
    std::string path;
    bool there;
  };
  const Case cases[] = {
      {this->at("d\\f"), true},        {this->at("D\\F"), true},
      {this->at("d"), true},           {this->host.root.substr(0, 3), true},
      {this->at("d\\missing"), false}, {this->at("missing\\f"), false},
      {this->at("d\\*"), false},       {std::string(1, this->host.missing_drive) + ":\\", false},
  };
  for (const Case& c : cases) {
    sys_error = ERR_IO;
    EXPECT_EQ(sys_exists(c.path), c.there) << c.path;
    EXPECT_EQ(sys_error, ERR_IO) << c.path;
  }
}

TYPED_TEST_P(PlatformContract, RenameNeverReplacesAndStaysOnItsDrive) {
  ASSERT_EQ(sys_mkdir(this->at("x")), 0);
  this->put(this->at("a"), "a");
  this->put(this->at("b"), "b");
  this->put(this->at("x\\f"), "f");
  int x = sys_open_dir(BY_PATH, this->at("x"));
  ASSERT_GE(x, 0);
  struct Case {
    bool through_handle;  // (handle of x, name), or a path
    std::string from;
    std::string to;
    int result;
    int error;
  };
  std::vector<Case> cases = {
      {false, this->at("a"), this->at("b"), -1, ERR_EXIST},
      {false, this->at("a"), this->at("B"), -1, ERR_EXIST},
      {false, this->at("a"), this->at("A"), 0, ERR_NONE},  // a change of case: only itself
      // Found by fuzzing: a folder moved into itself cut the DOS machine's tree into a loop.
      // Only files are renamed.
      {false, this->at("x"), this->at("x\\y"), -1, ERR_ISDIR},
      {true, "f", this->at("x\\g"), 0, ERR_NONE},
      {false, this->at("a"), this->at("x\\c"), 0, ERR_NONE},
  };
  if (!this->host.other_drive.empty()) {
    cases.insert(cases.begin() + 2,
                 {false, this->at("a"), this->on_other_drive("a"), -1, ERR_XDEV});
    cases.insert(cases.begin() + 3, {true, "f", this->on_other_drive("f"), -1, ERR_XDEV});
  }
  // Through a handle an entry goes by its name as the host spells it (F in the DOS
  // machine), as the search gives it.
  const std::string host_f = this->host_name(x, "f");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    FileId moved, before;
    bool known = sys_file_id(c.through_handle ? x : BY_PATH, c.through_handle ? host_f : c.from,
                             before) == 0;
    EXPECT_EQ(sys_rename(c.through_handle ? x : BY_PATH, c.through_handle ? host_f : c.from,
                         BY_PATH, c.to, moved),
              c.result);
    EXPECT_EQ(sys_error, c.error);
    if (c.result == 0 && known) {
      EXPECT_EQ(moved, before);
    }
  }
  // Into the directory of a handle, by the name given there.
  int top = sys_open_dir(BY_PATH, this->at(""));
  ASSERT_GE(top, 0);
  FileId moved;
  EXPECT_EQ(sys_rename(x, this->host_name(x, "g"), top, "h", moved), 0);
  EXPECT_EQ(sys_rename(top, this->host_name(top, "h"), x, "g", moved), 0);
  EXPECT_EQ(sys_rename(top, this->host_name(top, "b"), x, this->host_name(x, "g"), moved), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(sys_close_dir(top), 0);
  EXPECT_EQ(sys_close_dir(x), 0);
  EXPECT_EQ(this->names(this->at("")), (std::vector<std::string>{"b", "x"}));
  EXPECT_EQ(this->names(this->at("x")), (std::vector<std::string>{"c", "g"}));
  if (!this->host.other_drive.empty()) {
    EXPECT_EQ(this->names(this->host.other_drive), std::vector<std::string>{});
  }
  EXPECT_EQ(this->get(this->at("b")), "b");
  EXPECT_EQ(this->get(this->at("x\\c")), "a");
  EXPECT_EQ(this->get(this->at("x\\g")), "f");
}

TYPED_TEST_P(PlatformContract, RenameOverReplacesAPlainFileInOneStep) {
  ASSERT_EQ(sys_mkdir(this->at("d")), 0);
  for (const char* name : {"new", "old", "ro", "next"}) this->put(this->at(name), name);
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("ro"), ATTR_READONLY), 0);
  struct Case {
    std::string from;
    std::string to;
    int result;
    int error;
  };
  std::vector<Case> cases = {
      {this->at("new"), this->at("ro"), -1, ERR_ACCES},
      {this->at("new"), this->at("d"), -1, ERR_ACCES},
      {this->at("d"), this->at("next"), -1, ERR_ISDIR},
      {this->at("new"), this->at("OLD"), 0, ERR_NONE},
      {this->at("next"), this->at("fresh"), 0, ERR_NONE},
  };
  if (!this->host.other_drive.empty()) {
    cases.insert(cases.begin(), {this->at("new"), this->on_other_drive("new"), -1, ERR_XDEV});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    FileId moved;
    EXPECT_EQ(sys_rename_over(BY_PATH, c.from, BY_PATH, c.to, moved), c.result);
    EXPECT_EQ(sys_error, c.error);
  }
  EXPECT_EQ(this->names(this->at("")), (std::vector<std::string>{"d", "fresh", "old", "ro"}));
  EXPECT_EQ(this->get(this->at("old")), "new");
  EXPECT_EQ(this->get(this->at("ro")), "ro");
  EXPECT_EQ(this->get(this->at("fresh")), "next");
  EXPECT_EQ(sys_make_writable(BY_PATH, this->at("ro")), 0);
}

TYPED_TEST_P(PlatformContract, AttributesAreSetWholeAndReadOnlyIsClearedAlone) {
  ASSERT_EQ(sys_mkdir(this->at("d")), 0);
  this->put(this->at("f"), "f");
  const std::uint8_t kinds[] = {ATTR_READONLY,
                                ATTR_HIDDEN,
                                ATTR_SYSTEM,
                                ATTR_ARCHIVE,
                                ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE,
                                0};
  for (const char* name : {"f", "d"}) {
    for (std::uint8_t attr : kinds) {
      SCOPED_TRACE(testing::Message() << name << " attr " << int{attr});
      // The change succeeds exactly when its read-only, hidden and system bits stay.
      constexpr std::uint8_t kStays = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM;
      bool stays = (this->host.kept(name[0] == 'd', attr) & kStays) == (attr & kStays);
      EXPECT_EQ(sys_set_attr(BY_PATH, this->at(name), attr), stays ? 0 : -1);
      EXPECT_EQ(sys_error, stays ? ERR_NONE : ERR_NOTSUP);
      FindRecord rec = this->found(this->at(name));
      EXPECT_EQ(this->dos_bits(rec.attr), this->host.kept(name[0] == 'd', attr));
      EXPECT_EQ(rec.attr & ATTR_DIRECTORY, name[0] == 'd' ? ATTR_DIRECTORY : 0);
    }
  }
  // Through a handle; clearing read-only keeps the other bits.
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("f"), ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM), 0);
  int dir = sys_open_dir(BY_PATH, this->at(""));
  ASSERT_GE(dir, 0);
  const std::string f = this->host_name(dir, "f");
  EXPECT_EQ(sys_make_writable(dir, f), 0);
  EXPECT_EQ(this->dos_bits(this->found(this->at("f")).attr),
            this->host.kept(false, ATTR_HIDDEN | ATTR_SYSTEM));
  EXPECT_EQ(sys_set_attr(dir, f, ATTR_ARCHIVE), 0);
  EXPECT_EQ(this->dos_bits(this->found(this->at("f")).attr), this->host.kept(false, ATTR_ARCHIVE));
  EXPECT_EQ(sys_close_dir(dir), 0);
  EXPECT_EQ(sys_set_attr(BY_PATH, this->at("missing"), 0), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  EXPECT_EQ(sys_make_writable(BY_PATH, this->at("missing")), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
}

TYPED_TEST_P(PlatformContract, SameFileByIdentityNotBySpelling) {
  ASSERT_EQ(sys_mkdir(this->at("x")), 0);
  this->put(this->at("x\\f"), "same text");
  this->put(this->at("x\\g"), "same text");
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  std::vector<Case> cases = {
      {this->at("x\\f"), this->at("X\\F"), true},
      {this->at("x\\f"), this->at("x\\..\\x\\.\\f"), true},
      {this->at("x\\f"), "x\\f", true},  // relative to the current directory
      {this->at("x\\f"), this->at("x\\g"), false},
      {this->at("x\\f"), this->at("x\\missing"), false},
  };
  if (!this->host.other_drive.empty()) {
    cases.push_back({this->at("x\\f"), this->on_other_drive("x\\f"), false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    sys_error = ERR_IO;
    EXPECT_EQ(sys_same_file(c.a, c.b), c.same);
    EXPECT_EQ(sys_error, ERR_IO);
  }
  // By a directory handle and a name, the same identity as by path.
  FileId by_path, by_handle;
  ASSERT_EQ(sys_file_id(BY_PATH, this->at("x\\f"), by_path), 0);
  int x = sys_open_dir(BY_PATH, this->at("x"));
  ASSERT_GE(x, 0);
  ASSERT_EQ(sys_file_id(x, this->host_name(x, "f"), by_handle), 0);
  EXPECT_EQ(by_handle, by_path);
  EXPECT_EQ(sys_file_id(x, "missing", by_handle), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  EXPECT_EQ(sys_close_dir(x), 0);
}

// ---- Files

TYPED_TEST_P(PlatformContract, AFileVersionIsTheSameOpenOrByNameAndChangesWithTheFile) {
  ASSERT_EQ(sys_mkdir(this->at("x")), 0);
  this->put(this->at("x\\f"), "first");
  int x = sys_open_dir(BY_PATH, this->at("x"));
  ASSERT_GE(x, 0);
  // "." with a handle is the handle's own directory.
  FileId dir_by_path, dir_by_handle;
  ASSERT_EQ(sys_file_id(BY_PATH, this->at("x"), dir_by_path), 0);
  ASSERT_EQ(sys_file_id(x, ".", dir_by_handle), 0);
  EXPECT_EQ(dir_by_handle, dir_by_path);
  std::string f = this->host_name(x, "f");
  int h = sys_open(x, f);
  ASSERT_GE(h, 0);
  FileVersion open, named, later;
  ASSERT_EQ(sys_open_file_version(h, open), 0);
  ASSERT_EQ(sys_file_version(x, f, named), 0);
  EXPECT_EQ(sys_close(h), 0);
  EXPECT_EQ(open, named);
  FileId id;
  ASSERT_EQ(sys_file_id(x, f, id), 0);
  EXPECT_EQ(named.id, id);
  EXPECT_EQ(named.size, 5u);
  // Saved anew under its name, durably: another version.
  TempFile temp;
  ASSERT_GE(sys_create_temp(x, f, -1, temp), 0);
  ASSERT_EQ(sys_write(temp.handle, "the second", 10), 10);
  ASSERT_EQ(sys_take_place_of(temp), 0);
  temp.durable = true;
  FileId placed;
  ASSERT_EQ(sys_place_temp(temp, placed), 0);
  ASSERT_EQ(sys_file_version(x, f, later), 0);
  EXPECT_NE(later, named);
  EXPECT_EQ(later.id, placed);
  EXPECT_EQ(later.size, 10u);
  EXPECT_EQ(sys_file_version(x, "missing", later), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
  EXPECT_EQ(sys_close_dir(x), 0);
}

TYPED_TEST_P(PlatformContract, FilesOpenForReading) {
  ASSERT_EQ(sys_mkdir(this->at("x")), 0);
  this->put(this->at("f"), "0123456789");
  EXPECT_EQ(this->dos_bits(this->found(this->at("f")).attr), this->host.new_file_attr);
  EXPECT_EQ(this->found(this->at("f")).size, 10u);
  // Reading: the counts, then 0 at the end.
  int h = sys_open(this->at("F"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  char buffer[8];
  EXPECT_EQ(sys_read(h, buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(sys_read(h, buffer, 8), 2);
  EXPECT_EQ(sys_read(h, buffer, 8), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  EXPECT_EQ(sys_close(h), 0);
  // Through a handle it is reached by its name.
  int dir = sys_open_dir(BY_PATH, this->at(""));
  ASSERT_GE(dir, 0);
  h = sys_open(dir, this->host_name(dir, "f"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(sys_read(h, buffer, 8), 8);
  EXPECT_EQ(sys_close(h), 0);
  EXPECT_EQ(sys_close_dir(dir), 0);
  // What cannot be opened.
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {this->at("missing"), ERR_NOENT},
      {this->at("x"), ERR_ISDIR},
      {this->at("*"), ERR_NOENT},
      {this->at("missing\\f"), ERR_NOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(sys_open(c.path), -1);
    EXPECT_EQ(sys_error, c.error);
  }
  EXPECT_EQ(this->names(this->at("")), (std::vector<std::string>{"f", "x"}));
}

// A new file made like another takes its last-write time when told, and none of its
// attribute bits: made like a read-only file, it is not read-only.
TYPED_TEST_P(PlatformContract, ANewFileTakesTheLastWriteTimeOfAnother) {
  this->put(this->at("f"), "data");
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("f"), ATTR_READONLY), 0);
  int dir = sys_open_dir(BY_PATH, this->at(""));
  ASSERT_GE(dir, 0);
  int from = sys_open(this->at("f"));
  ASSERT_GE(from, 0);
  TempFile temp;
  ASSERT_GE(sys_create_temp(dir, "g", from, temp), 0);
  EXPECT_EQ(sys_write(temp.handle, "copy", 4), 4);
  EXPECT_EQ(sys_copy_stamp(from, temp.handle), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  FileId placed;
  ASSERT_EQ(sys_place_temp(temp, placed), 0);
  EXPECT_EQ(sys_close(from), 0);
  EXPECT_EQ(sys_make_writable(dir, this->host_name(dir, "f")), 0);
  EXPECT_EQ(sys_close_dir(dir), 0);
  FindRecord f = this->found(this->at("f")), g = this->found(this->at("g"));
  EXPECT_EQ(g.time, f.time);
  EXPECT_EQ(g.date, f.date);
  EXPECT_EQ(g.attr & ATTR_READONLY, 0);
  EXPECT_EQ(this->get(this->at("g")), "copy");
}

TYPED_TEST_P(PlatformContract, AKernelCopyMovesBothPositionsOrLeavesTheWorkToReadAndWrite) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 26);
  this->put(this->at("from"), data);
  int from = sys_open(this->at("from"));
  int dir = sys_open_dir(BY_PATH, this->at(""));
  ASSERT_GE(from, 0);
  ASSERT_GE(dir, 0);
  TempFile temp;
  int to = sys_create_temp(dir, "to", from, temp);
  ASSERT_GE(to, 0);
  // Start past the first bytes, read by hand: the copy goes on from where they left off.
  char buffer[1000];
  ASSERT_EQ(sys_read(from, buffer, 1000), 1000);
  ASSERT_EQ(sys_write(to, buffer, 1000), 1000);
  long n;
  while ((n = sys_copy_data(from, to, 1500)) > 0) EXPECT_LE(n, 1500);
  // Nothing more to copy this way, or no copy in the kernel.
  EXPECT_EQ(sys_error, n == 0 ? ERR_NONE : ERR_NOTSUP);
  while ((n = sys_read(from, buffer, sizeof buffer)) > 0) {
    ASSERT_EQ(sys_write(to, buffer, static_cast<std::size_t>(n)), n);
  }
  EXPECT_EQ(sys_close(from), 0);
  FileId placed;
  EXPECT_EQ(sys_place_temp(temp, placed), 0);
  EXPECT_EQ(sys_close_dir(dir), 0);
  EXPECT_EQ(this->get(this->at("to")), data);
}

TYPED_TEST_P(PlatformContract, NewFilesAreShownByNoNameUntilPlacedAndReplaceNothing) {
  ASSERT_EQ(sys_mkdir(this->at("x")), 0);
  this->put(this->at("x\\target"), "old");
  int x = sys_open_dir(BY_PATH, this->at("x"));
  ASSERT_GE(x, 0);
  const std::string target = this->host_name(x, "target");
  TempFile temp;
  ASSERT_GE(sys_create_temp(x, target, -1, temp), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  EXPECT_EQ(sys_write(temp.handle, "new", 3), 3);
  // No search and no read of the directory gives it while it is written.
  EXPECT_EQ(this->names(this->at("x")), (std::vector<std::string>{"target"}));
  DirListing listing;
  ASSERT_EQ(read_whole_dir(x, FindWanted{}, listing), 0);
  EXPECT_EQ(listing.records.size(), 1u);
  // Not readied to take the old file's place, it takes none: it goes, the old one stays.
  FileId placed;
  EXPECT_EQ(sys_place_temp(temp, placed), -1);
  EXPECT_EQ(sys_error, ERR_EXIST);
  EXPECT_EQ(this->get(this->at("x\\target")), "old");
  EXPECT_EQ(this->names(this->at("x")), (std::vector<std::string>{"target"}));
  // Placed under a new name, it is there with its identity.
  ASSERT_GE(sys_create_temp(x, "fresh", -1, temp), 0);
  EXPECT_EQ(sys_write(temp.handle, "two", 3), 3);
  ASSERT_EQ(sys_place_temp(temp, placed), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  EXPECT_EQ(this->get(this->at("x\\fresh")), "two");
  FileId there;
  ASSERT_EQ(sys_file_id(x, this->host_name(x, "fresh"), there), 0);
  EXPECT_EQ(placed, there);
  // Discarded, it leaves nothing.
  ASSERT_GE(sys_create_temp(x, "new", -1, temp), 0);
  EXPECT_EQ(sys_write(temp.handle, "three", 5), 5);
  sys_error = ERR_IO;
  sys_discard_temp(temp);
  EXPECT_EQ(sys_error, ERR_IO);
  EXPECT_EQ(this->names(this->at("x")), (std::vector<std::string>{"fresh", "target"}));
  EXPECT_EQ(sys_close_dir(x), 0);
}

TYPED_TEST_P(PlatformContract, ANewFileTakesThePlaceOfAPlainFileWithItsAttributes) {
  ASSERT_EQ(sys_mkdir(this->at("dir")), 0);
  this->put(this->at("plain"), "old");
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("plain"), ATTR_HIDDEN | ATTR_SYSTEM), 0);
  this->put(this->at("ro"), "kept");
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("ro"), ATTR_READONLY), 0);
  int top = sys_open_dir(BY_PATH, this->at(""));
  ASSERT_GE(top, 0);
  struct Case {
    std::string name;
    int result;
    int error;
    std::uint8_t attr;  // of the placed file
  };
  const Case cases[] = {
      {"nothing", 0, ERR_NONE, this->host.new_file_attr},
      {this->host_name(top, "plain"), 0, ERR_NONE,
       this->host.kept(false, ATTR_HIDDEN | ATTR_SYSTEM)},
      {this->host_name(top, "ro"), -1, ERR_ACCES, 0},
      {this->host_name(top, "dir"), -1, ERR_ACCES, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile temp;
    ASSERT_GE(sys_create_temp(top, c.name, -1, temp), 0);
    EXPECT_EQ(sys_take_place_of(temp), c.result);
    EXPECT_EQ(sys_error, c.error);
    ASSERT_EQ(sys_write(temp.handle, "new", 3), 3);
    if (c.result == 0) {
      FileId placed;
      ASSERT_EQ(sys_place_temp(temp, placed), 0);
      EXPECT_EQ(this->get(this->at(c.name)), "new");
      EXPECT_EQ(this->dos_bits(this->found(this->at(c.name)).attr), c.attr);
    } else {
      sys_discard_temp(temp);
    }
  }
  EXPECT_EQ(sys_close_dir(top), 0);
  EXPECT_EQ(this->get(this->at("ro")), "kept");
  EXPECT_EQ(sys_make_writable(BY_PATH, this->at("ro")), 0);
  EXPECT_EQ(this->names(this->at("")), (std::vector<std::string>{"dir", "nothing", "plain", "ro"}));
}

TYPED_TEST_P(PlatformContract, ANewFileTakesTheAttributesOfAnotherEntry) {
  this->put(this->at("source"), "s");
  const std::uint8_t attr = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM;
  ASSERT_EQ(sys_set_attr(BY_PATH, this->at("source"), attr), 0);
  int dir = sys_open_dir(BY_PATH, this->at(""));
  ASSERT_GE(dir, 0);
  TempFile temp;
  ASSERT_GE(sys_create_temp(dir, "copy", -1, temp), 0);
  ASSERT_EQ(sys_write(temp.handle, "c", 1), 1);
  EXPECT_EQ(sys_copy_attributes(dir, this->host_name(dir, "source"), temp), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  FileId placed;
  ASSERT_EQ(sys_place_temp(temp, placed), 0);
  EXPECT_EQ(sys_close_dir(dir), 0);
  EXPECT_EQ(this->dos_bits(this->found(this->at("copy")).attr), this->host.kept(false, attr));
  EXPECT_EQ(this->get(this->at("copy")), "c");
  EXPECT_EQ(sys_make_writable(BY_PATH, this->at("copy")), 0);
  EXPECT_EQ(sys_make_writable(BY_PATH, this->at("source")), 0);
}

// ---- Console

// No operation gives an entry a name that Windows would not make, on any host: each fails
// with ERR_BADNAME and leaves the directory as it was.
TYPED_TEST_P(PlatformContract, NoOperationGivesANameWindowsWouldNotMake) {
  ASSERT_EQ(sys_mkdir(this->at("x")), 0);
  this->put(this->at("x\\f"), "f");
  int x = sys_open_dir(BY_PATH, this->at("x"));
  ASSERT_GE(x, 0);
  const std::string f = this->host_name(x, "f");
  for (const char* name : {"nul", "Con.txt", "aux .c", "dot.", "blank ", "a|b"}) {
    SCOPED_TRACE(name);
    std::string path = this->at("x\\") + name;
    auto refused = [](int result) { return result == -1 && sys_error == ERR_BADNAME; };
    FileId id;
    EXPECT_TRUE(refused(sys_mkdir(path)));
    EXPECT_TRUE(refused(sys_mkdir(x, name)));
    EXPECT_TRUE(refused(sys_rename(x, f, BY_PATH, path, id)));
    EXPECT_TRUE(refused(sys_rename_over(x, f, x, name, id)));
    TempFile temp;
    EXPECT_TRUE(refused(sys_create_temp(x, name, -1, temp)));
    EXPECT_EQ(temp.handle, -1);
    EXPECT_EQ(this->names(this->at("x")), std::vector<std::string>{"f"});
  }
  EXPECT_EQ(sys_close_dir(x), 0);
}

TYPED_TEST_P(PlatformContract, LinesAndKeysComeFromStandardInputAndTextGoesToTheStreams) {
  std::string out, err;
  this->host.with_console(
      "first\r\nsecond\nabc",
      [] {
        EXPECT_FALSE(sys_is_device(0));
        std::string line;
        EXPECT_EQ(sys_read_line(line, 100), 0);
        EXPECT_EQ(line, "first");
        EXPECT_EQ(sys_read_line(line, 100), 0);
        EXPECT_EQ(line, "second");
        EXPECT_EQ(sys_read_line(line, 2), 1);  // longer than the limit: never held whole
        EXPECT_EQ(line, "ab");
        EXPECT_EQ(sys_read_line(line, 100), 0);
        EXPECT_EQ(line, "c");
        EXPECT_EQ(sys_read_line(line, 100), -1);
      },
      out, err);
  this->host.with_console(
      "yN",
      [] {
        EXPECT_EQ(sys_read_key(), 'y');
        EXPECT_EQ(sys_read_key(), 'N');
        EXPECT_EQ(sys_read_key(), -1);
      },
      out, err);
  int results[2] = {-1, -1};
  bool terminal = true;
  int error = ERR_NONE;
  this->host.with_console(
      "",
      [&] {
        terminal = sys_is_terminal(1);
        sys_error = ERR_IO;
        results[0] = sys_put_stream(1, "to out", 6);
        results[1] = sys_put_stream(2, "to err", 6);
        error = sys_error;
      },
      out, err);
  EXPECT_FALSE(terminal);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(error, ERR_IO);
  EXPECT_EQ(out, "to out");
  EXPECT_EQ(err, "to err");
}

// ---- Processes

TYPED_TEST_P(PlatformContract, CommandsRunThroughTheInterpreter) {
  int status = -1;
  EXPECT_EQ(sys_run_command(this->host.command_ending_with(3), status), 0);
  EXPECT_EQ(sys_error, ERR_NONE);
  EXPECT_EQ(status, 3);
  // The programs the interpreter runs reach an entry by the path it gives.
  ASSERT_EQ(sys_mkdir(this->at("x")), 0);
  this->put(this->at("x\\f"), "f");
  int x = sys_open_dir(BY_PATH, this->at("x"));
  ASSERT_GE(x, 0);
  EXPECT_EQ(sys_command_path(x, this->host_name(x, "f"), fold_text(this->at("x\\f"))),
            this->host.command_path_of("x\\f"));
  EXPECT_EQ(sys_close_dir(x), 0);
  // A plain word is inserted as it stands; any other text as one quoted word.
  EXPECT_EQ(quote_for(sys_command_interpreter(), "plain_name-1.txt"), "plain_name-1.txt");
  EXPECT_NE(quote_for(sys_command_interpreter(), "a b"), "a b");
  EXPECT_NE(quote_for(sys_command_interpreter(), ""), "");
  // An interpreter that cannot be started is a failure of its own, not a status.
  this->host.remove_interpreter();
  EXPECT_EQ(sys_run_command(this->host.command_ending_with(0), status), -1);
  EXPECT_EQ(sys_error, ERR_NOENT);
}

TYPED_TEST_P(PlatformContract, ExitEndsWithTheStatus) { this->host.expect_exit(5, ""); }

TYPED_TEST_P(PlatformContract, AThreadIsStartedOrRefusedWithItsReason) {
  std::thread thread;
  bool ran = false;
  if (sys_start_thread(thread, [&ran] { ran = true; }) == 0) {
    thread.join();
    EXPECT_TRUE(ran);
  } else {
    EXPECT_EQ(sys_error, ERR_NOMEM);
    EXPECT_FALSE(thread.joinable());
  }
}

// ---- The machine

TYPED_TEST_P(PlatformContract, TheClockGivesADateAndTheHeapAndMemoryAreThere) {
  int year = 0, month = 0, day = 0;
  sys_get_date(year, month, day);
  EXPECT_GE(year, 1980);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_GE(day, 1);
  EXPECT_LE(day, 31);
  EXPECT_GT(sys_free_memory(), 0u);
  EXPECT_TRUE(sys_heap_take(4096));
  sys_heap_release(4096);
}

REGISTER_TYPED_TEST_SUITE_P(
    PlatformContract, TheCurrentDriveAndDirectoryAreTheTestsOwnAndChangeByDrive,
    DirectoryHandlesReachTheirEntriesByName,
    TheSearchGivesDotsFirstMatchesWildcardsAndHonoursTheMask,
    ReadingADirectoryGivesWhatItsSearchGivesForEveryChoiceOfFields,
    ADirectoryReadInPartsGivesEveryEntryOnceAlsoWhileItIsEmptied,
    AnEmptyDirectoryAndADriveRootGiveTheirEntriesOnly,
    DirectoriesAreMadeOnceAndRemovedOnlyWhenEmptyAndNotInUse,
    DeletingTakesFilesButNeitherReadOnlyOnesNorDirectories,
    ExistsTellsWhatIsThereAndLeavesTheErrorAlone, RenameNeverReplacesAndStaysOnItsDrive,
    RenameOverReplacesAPlainFileInOneStep, AttributesAreSetWholeAndReadOnlyIsClearedAlone,
    SameFileByIdentityNotBySpelling, AFileVersionIsTheSameOpenOrByNameAndChangesWithTheFile,
    FilesOpenForReading, ANewFileTakesTheLastWriteTimeOfAnother,
    AKernelCopyMovesBothPositionsOrLeavesTheWorkToReadAndWrite,
    NewFilesAreShownByNoNameUntilPlacedAndReplaceNothing,
    ANewFileTakesThePlaceOfAPlainFileWithItsAttributes, ANewFileTakesTheAttributesOfAnotherEntry,
    NoOperationGivesANameWindowsWouldNotMake,
    LinesAndKeysComeFromStandardInputAndTextGoesToTheStreams, CommandsRunThroughTheInterpreter,
    ExitEndsWithTheStatus, AThreadIsStartedOrRefusedWithItsReason,
    TheClockGivesADateAndTheHeapAndMemoryAreThere);
