#include "walk/walker.h"

#include <algorithm>
#include <functional>

#include "dos/case_fold.h"
#include "paths/normalise.h"
#include "testing/machine_test.h"

namespace {

// Writes the path of every entry offered, and keeps the directories whose walk ended;
// with `machine`, notes the most directory handles open at once, and calls `met` with
// every entry.
class Recorder : public WalkHooks {
 public:
  std::vector<std::string> done;
  MemoryMachine* machine = nullptr;
  std::size_t most_open = 0;
  std::function<void(const FileEntry&)> met;
  void entry(const FileEntry& entry, Sink& sink) override {
    sink.line({}, entry.path);
    if (machine != nullptr) most_open = std::max(most_open, machine->open_dirs());
    if (met) met(entry);
  }
  void directory_done(const WalkedDir& dir, Sink&) override { done.push_back(dir.shown); }
};

class WalkerTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m.add_drive('C', "DISK1");
    m.add_file("C:\\SRC\\MAIN.C", "int main;");
    m.add_dir("C:\\SRC\\LIB");
    m.add_file("C:\\SRC\\LIB\\UTIL.C", "u");
    m.add_dir("C:\\SRC\\DOC");
    m.add_file("C:\\SRC\\README", "r", ATTR_HIDDEN | ATTR_SYSTEM);
  }
  Recorder hooks;
  std::string walk(const std::string& path) {
    std::string full;
    EXPECT_TRUE(full_path(path, full));
    hooks.done.clear();
    walk_start_path(path, full, config, state.produced, hooks, console, WalkThreads{});
    out_flush();
    return m.out;
  }
};

TEST_F(WalkerTest, EntriesThenSubdirectoriesInDirectoryOrder) {
  EXPECT_EQ(walk("C:\\SRC\\"),
            "c:\\src\\main.c\nc:\\src\\lib\nc:\\src\\doc\nc:\\src\\readme\n"
            "c:\\src\\lib\\util.c\n");
}

TEST_F(WalkerTest, DriveRootNeitherOffersItsLabelNorEndsAsAWalkedDirectory) {
  config.recurse = false;
  EXPECT_EQ(walk("c:\\"), "c:\\src\n");
  EXPECT_TRUE(hooks.done.empty());
}

TEST_F(WalkerTest, SingleFileAndWildcardStartPaths) {
  EXPECT_EQ(walk("C:\\SRC\\MAIN.C\\"), "c:\\src\\main.c\n");
  m.out.clear();
  EXPECT_EQ(walk("c:\\src\\*.c\\"), "c:\\src\\*.c\n");
  m.out.clear();
  EXPECT_EQ(walk("c:\\nosuch\\"), "");
  EXPECT_EQ(m.err, "");
}

// A directory that holds host names the DOS view cannot show says how many it passed
// over, once, after its entries (it is read in parts: only then is the number known) and
// before its subdirectories: a note in a run that only lists, a failure in one that
// copies or moves (the copy is incomplete).
TEST_F(WalkerTest, NamesTheViewCannotShowAreCountedOncePerDirectory) {
  MemNode* lib = m.find_node("C:\\SRC\\LIB");
  MemNode* src = m.find_node("C:\\SRC");
  ASSERT_NE(lib, nullptr);
  ASSERT_NE(src, nullptr);
  lib->unshowable = 634;
  src->unshowable = 1;
  const std::string said =
      "c:\\src\\main.c\nc:\\src\\lib\nc:\\src\\doc\nc:\\src\\readme\n"
      "PROG: c:\\src: 1 name that the DOS view cannot show was passed over\n"
      "c:\\src\\lib\\util.c\n"
      "PROG: c:\\src\\lib: 634 names that the DOS view cannot show were passed over\n";
  walk("C:\\SRC\\");
  EXPECT_EQ(m.transcript, said);
  EXPECT_FALSE(run_failed());
  for (bool SearchConfig::*action : {&SearchConfig::copy_files, &SearchConfig::move_files}) {
    messages_start();
    m.transcript.clear();
    config = SearchConfig();
    config.*action = true;
    walk("C:\\SRC\\");
    EXPECT_EQ(m.transcript, said);
    EXPECT_TRUE(run_failed());
  }
}

TEST_F(WalkerTest, ExcludedDirectoryIsOfferedButNotEntered) {
  path_list_append(config.excluded_dirs, "c:\\src\\lib\\");
  walk("c:\\src\\");
  EXPECT_EQ(m.out, "c:\\src\\main.c\nc:\\src\\lib\nc:\\src\\doc\nc:\\src\\readme\n");
  EXPECT_EQ(hooks.done, (std::vector<std::string>{"c:\\src\\doc\\", "c:\\src\\"}));
}

TEST_F(WalkerTest, DirectoriesEndDeepestFirst) {
  m.add_dir("C:\\T\\A\\B");
  m.add_dir("C:\\T\\C");
  walk("c:\\t\\");
  EXPECT_EQ(hooks.done,
            (std::vector<std::string>{"c:\\t\\a\\b\\", "c:\\t\\a\\", "c:\\t\\c\\", "c:\\t\\"}));
}

TEST_F(WalkerTest, WithoutRecursionSubdirectoriesAreOnlyOffered) {
  config.recurse = false;
  EXPECT_EQ(walk("c:\\src\\"), "c:\\src\\main.c\nc:\\src\\lib\nc:\\src\\doc\nc:\\src\\readme\n");
}

TEST_F(WalkerTest, NoMemoryForTheListSkipsThatDirectory) {
  m.heap_budget = 0;
  EXPECT_EQ(walk("c:\\src\\"), "");
  EXPECT_EQ(m.err, "PROG: - Insufficient memory for directory list.\n    : Not enough memory\n\n");
}

TEST_F(WalkerTest, NoMemoryForASubdirectoryEndsThatDirectoryOnly) {
  m.add_dir("C:\\SRC\\LIB\\A");
  m.add_dir("C:\\SRC\\LIB\\B");
  m.add_file("C:\\SRC\\LIB\\C.C");
  // Lists of 16 bytes, texts of 17 bytes beyond their length: c:\src takes 70, c:\src\lib
  // 16 more and 29 for A; B no longer fits.
  m.heap_budget = 130;
  walk("c:\\src\\");
  EXPECT_EQ(m.out,
            "c:\\src\\main.c\nc:\\src\\lib\nc:\\src\\doc\nc:\\src\\readme\n"
            "c:\\src\\lib\\util.c\nc:\\src\\lib\\a\n");
  EXPECT_EQ(m.err, "PROG: - Insufficient memory for directory list.\n    : Not enough memory\n\n");
  EXPECT_EQ(m.heap_used, 0u);
}

TEST_F(WalkerTest, ADirectoryReadInPartsOffersAllItsEntriesBeforeItsSubdirectories) {
  // More entries than a part of the machine's reads holds, subdirectories among them.
  std::string expected, below;
  for (int k = 0; k < 150; ++k) {
    std::string name = "E" + std::to_string(k);
    if (k % 60 == 5) {
      m.add_file("C:\\W\\" + name + "\\IN.TXT");
      below += "c:\\w\\" + fold_text(name) + "\\in.txt\n";
    } else {
      m.add_file("C:\\W\\" + name);
    }
    expected += "c:\\w\\" + fold_text(name) + "\n";
  }
  EXPECT_EQ(walk("c:\\w\\"), expected + below);
  EXPECT_EQ(hooks.done,
            (std::vector<std::string>{"c:\\w\\e5\\", "c:\\w\\e65\\", "c:\\w\\e125\\", "c:\\w\\"}));
  EXPECT_EQ(m.open_dirs(), 0u);
}

TEST_F(WalkerTest, AChainThousandsOfLevelsDeepEndsDeepestFirstAndGivesBackEverything) {
  std::string dir = "C:\\D";
  for (int k = 0; k < 3000; ++k) dir += "\\L";
  m.add_file(dir + "\\END.TXT");
  std::string last = fold_text(dir) + "\\end.txt\n";
  std::string out = walk("c:\\d\\");
  ASSERT_GT(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
  ASSERT_EQ(hooks.done.size(), 3001u);
  EXPECT_EQ(hooks.done.front(), fold_text(dir) + "\\");
  EXPECT_EQ(hooks.done.back(), "c:\\d\\");
  EXPECT_EQ(m.open_dirs(), 0u);
  EXPECT_EQ(m.heap_used, 0u);
}

// Deeper than its share of the handles allowed, a walk lets go of the levels above and
// reaches each again on the way back: the same entries and walked directories, in the
// same order, as a walk that holds every level, within its share.
TEST_F(WalkerTest, ADeepTreeIsWalkedWithinItsShareOfTheHandles) {
  std::string dir = "C:\\D";
  for (int k = 0; k < 200; ++k) {
    dir += "\\L";
    m.add_file(dir + "\\F.TXT");
    if (k % 40 == 7) m.add_file(dir + "\\SIDE\\DEEPER\\S.TXT");
  }
  std::string all = walk("c:\\d\\");
  std::vector<std::string> all_done = hooks.done;
  m.out.clear();
  m.dir_handles_allowed = 64;  // a quarter for the walk: 16 levels
  hooks.machine = &m;
  EXPECT_EQ(walk("c:\\d\\"), all);
  EXPECT_EQ(hooks.done, all_done);
  EXPECT_LE(hooks.most_open, 18u);  // and the start's parent, and one opened to check
  EXPECT_EQ(m.err, "");
  EXPECT_EQ(m.open_dirs(), 0u);
}

// A level that the walk let go of and that was replaced meanwhile by a directory of the
// same name is found to be another directory when the walk comes back by name: it says
// so, never offers what the newcomer holds, and the hooks never hear that the replaced
// level or the one below it are done; the levels above are.
TEST_F(WalkerTest, ALevelReplacedWhileTheWalkIsBelowItIsNeverTakenForIt) {
  std::string dir = "C:\\D";
  std::vector<std::string> levels{dir};
  for (int k = 0; k < 60; ++k) {
    dir += "\\L";
    levels.push_back(dir);
    m.add_file(dir + "\\F.TXT");
  }
  m.dir_handles_allowed = 64;
  std::vector<std::unique_ptr<MemNode>> moved;
  // Level 30 goes and a newcomer takes its name; level 31 leaves it, so that the walk
  // cannot come back to level 30 in one step from below.
  auto detach = [&](MemNode* parent) {
    auto& kids = parent->children;
    auto it = std::find_if(kids.begin(), kids.end(), [](auto& n) { return n->name == "L"; });
    moved.push_back(std::move(*it));
    kids.erase(it);
    moved.back()->parent = nullptr;
    return moved.back().get();
  };
  hooks.met = [&](const FileEntry& entry) {
    if (entry.path != fold_text(dir) + "\\f.txt") return;
    MemNode* gone = detach(m.find_node(levels[29]));
    detach(gone);
    m.add_file(levels[30] + "\\KEEP.TXT");
  };
  std::string out = walk("c:\\d\\");
  EXPECT_EQ(out.find("keep.txt"), std::string::npos);
  EXPECT_EQ(m.err, "PROG: Cannot read directory " + fold_text(levels[30]) +
                       ": moved or replaced during the walk\n");
  std::vector<std::string> want;
  for (int k = 60; k >= 0; --k) {
    if (k != 30 && k != 31) want.push_back(fold_text(levels[k]) + "\\");
  }
  EXPECT_EQ(hooks.done, want);
  EXPECT_EQ(m.open_dirs(), 0u);
}

TEST_F(WalkerTest, NamesFoldInEveryPosition) {
  // Long enough for the folding eight bytes at a time, with the neighbours of both
  // letter ranges, and letters beyond ASCII (\xC3\x84 is Ä) after a block.
  const std::string name = "@AZ[`az{\xC3\x84\xC3\x96MIXED@Z[A.TXT";
  m.add_file("C:\\FOLD\\" + name);
  EXPECT_EQ(walk("c:\\fold\\"), "c:\\fold\\@az[`az{\xC3\xA4\xC3\xB6mixed@z[a.txt\n");
}

}  // namespace
