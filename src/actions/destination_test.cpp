/*
 * Checks how a copy finds or creates its destination directories, and how the source's path maps
 * onto the destination. The tests run on an in-memory machine: files are seeded in `m`, answers
 * are queued in `m.keys`, and the outcome is read from the transcript, the machine's log and the
 * run's state. The first three tests go through copy_entry; the last two call the destination
 * functions directly, in the order dest_path_of, find_dest, make_dest_dirs, close_destinations.
 * Refusals live in `state.destinations`, so they last from one file to the next until a test
 * assigns a new WalkState.
 */
#include "actions/destination.h"

#include "actions/copy.h"
#include "testing/machine_test.h"

namespace {

class DestinationTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m.add_drive('D');
    // The prefix "c:\src\" is 7 characters long, its closing backslash included.
    test_base_len = 7;  // entries below the start directory c:\src
  }
  // Copies these entries of C:\SRC to `dest` as -cp does, or -ct with `keep_tree`; gives
  // the transcript.
  std::string copy_to(const char* dest, const std::vector<const char*>& paths,
                      bool keep_tree = false) {
    // The configuration starts afresh on each call, but `state` does not: refusals and produced
    // directories carry over unless the caller resets them.
    config = SearchConfig();
    config.copy_files = true;
    config.keep_tree = keep_tree;
    config.dest_dir = dest;
    config.start_full = {"d:\\"};
    m.transcript.clear();
    EXPECT_EQ(ends_with([&] {
                for (const char* path : paths)
                  copy_entry(make_entry(path), config, state.destinations, state.produced);
              }),
              -1);
    return m.transcript;
  }
};

// Follows the directory's path in a question; the transcript then shows the answer as a capital
// letter.
const char kAsk[] = " does not exist.  Create it ('Y', 'N' or A)bort)? ";

struct LevelsCase {
  const char* about;
  const char* in_the_way;  // a plain file seeded on drive D, or null
  std::vector<int> keys;
  // A printf format for what follows the COPY line, with one %s for each question expected.
  const char* transcript;
  std::vector<std::string> made;  // the machine's log of directories made
  // Expected patterns in refused.items. A directory that was agreed to but could not be made is
  // listed as well as one answered with 'n'.
  std::vector<std::string> skipped;
};

TEST_F(DestinationTest, MissingLevelsAreAskedForFromTheTopDown) {
  // The COPY line comes before the questions, so it is expected even in the cases where no file is
  // copied.
  const std::string copy = "COPY: c:\\src\\f.txt TO d:\\a\\b\\c\\f.txt\n";
  const LevelsCase cases[] = {
      {"all three made, each after its question",
       nullptr,
       {'y', 'y', 'y'},
       "    Directory d:\\a%sY\n    Directory d:\\a\\b%sY\n    Directory d:\\a\\b\\c%sY\n",
       {"mkdir D:\\A", "mkdir D:\\A\\B", "mkdir D:\\A\\B\\C"},
       {}},
      {"the top refused: nothing deeper is asked or made",
       nullptr,
       {'n'},
       "    Directory d:\\a%sN\n",
       {},
       {"d:\\a\\*"}},
      {"the second refused",
       nullptr,
       {'y', 'n'},
       "    Directory d:\\a%sY\n    Directory d:\\a\\b%sN\n",
       {"mkdir D:\\A"},
       {"d:\\a\\b\\*"}},
      {"a plain file in the way: asked, not made, reported",
       "D:\\A",
       {'y'},
       "    Directory d:\\a%sY\n    Cannot create destination directory: d:\\a\\b\\c\\f.txt\n"
       "      : File exists\n\n",
       {},
       {"d:\\a\\*"}},
  };
  for (const LevelsCase& c : cases) {
    SCOPED_TRACE(c.about);
    // The new machine drops what SetUp prepared, so drive D and the source file are added again.
    // Without the new WalkState, a refusal from the previous case would silence this one's
    // questions.
    m = MemoryMachine();
    start_machine(m);
    state = WalkState();
    m.add_drive('D');
    m.add_file("C:\\SRC\\F.TXT", "data");
    if (c.in_the_way != nullptr) m.add_file(c.in_the_way, "in the way");
    m.keys.assign(c.keys.begin(), c.keys.end());
    std::string got = copy_to("d:\\a\\b\\c", {"c:\\src\\f.txt"});
    std::string want = copy;
    char line[512];
    // Formats with fewer than three %s ignore the surplus arguments. A text longer than the buffer
    // would be cut short and fail the comparison.
    std::snprintf(line, sizeof line, c.transcript, kAsk, kAsk, kAsk);
    want += line;
    EXPECT_EQ(got, want);
    std::vector<std::string> made;
    for (const std::string& entry : m.log) {
      if (entry.rfind("mkdir ", 0) == 0) made.push_back(entry);
    }
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(state.destinations.refused.items, c.skipped);
    // Inside the walked tree (here all of D:), every directory made is the run's own.
    for (const std::string& entry : made) {
      FileId id;
      // Dropping the 6 characters of "mkdir " leaves the path, as in "D:\A". A failed ASSERT
      // leaves the whole test, so later cases would not run.
      ASSERT_EQ(sys_file_id(BY_PATH, entry.substr(6), id), 0);
      EXPECT_EQ(state.produced.dirs.count(id), 1u) << entry;
    }
    // The destination is three levels deep, so the file can arrive only when all three were made.
    EXPECT_EQ(m.find_node("D:\\A\\B\\C\\F.TXT") != nullptr, c.made.size() == 3);
  }
}

TEST_F(DestinationTest, ARefusalIsRememberedForLaterFiles) {
  m.add_file("C:\\SRC\\ONE", "1");
  m.add_file("C:\\SRC\\TWO", "2");
  // One key for two files: a second question would find no answer queued.
  m.keys = {'n'};
  // The second file, bound for the refused directory, is passed over without a word.
  EXPECT_EQ(
      copy_to("d:\\new", {"c:\\src\\one", "c:\\src\\two"}),
      "COPY: c:\\src\\one TO d:\\new\\one\n    Directory d:\\new" + std::string(kAsk) + "N\n");
  EXPECT_TRUE(m.keys.empty());
  EXPECT_EQ(m.find_node("D:\\NEW"), nullptr);
}

// The refusal of d:\bak is kept as "d:\bak\*", which does not cover files bound for d:\bak\sub.
// The second file therefore gets its own question, and the 'y' leads to a failure because the
// parent is still absent.
TEST_F(DestinationTest, ARefusedParentStillAsksAboutADeeperLevel) {
  m.add_file("C:\\SRC\\F1", "1");
  m.add_file("C:\\SRC\\SUB\\F2", "2");
  m.keys = {'n', 'y'};
  EXPECT_EQ(copy_to("d:\\bak", {"c:\\src\\f1", "c:\\src\\sub\\f2"}, true),
            "COPY: c:\\src\\f1 TO d:\\bak\\f1\n"
            "    Directory d:\\bak" +
                std::string(kAsk) +
                "N\n"
                "COPY: c:\\src\\sub\\f2 TO d:\\bak\\sub\\f2\n"
                "    Directory d:\\bak\\sub" +
                std::string(kAsk) +
                "Y\n"
                "    Cannot create destination directory: d:\\bak\\sub\\f2\n"
                "      : No such file or directory\n\n");
  EXPECT_EQ(state.destinations.refused.items,
            (std::vector<std::string>{"d:\\bak\\*", "d:\\bak\\sub\\*"}));
}

TEST_F(DestinationTest, ExistingDirectoriesAndDriveRootsAskNothing) {
  m.add_file("D:\\THERE\\SUB\\F.TXT", "old");
  config.keep_tree = true;
  struct Case {
    const char* dest_dir;
    const char* entry;
    // Whether the destination file itself is already there, not its directory.
    bool exists;
  };
  const Case cases[] = {
      {"d:\\there", "c:\\src\\sub\\f.txt", true},
      {"d:\\", "c:\\src\\f.txt", false},
      {"d:", "c:\\src\\f.txt", false},
  };
  // No keys are queued: a question would end the run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest_dir);
    config.dest_dir = c.dest_dir;
    state = WalkState();
    DestPath dest;
    dest_path_of(make_entry(c.entry), config, dest);
    DestPlace place;
    find_dest(dest, config, state.destinations, state.produced, place);
    EXPECT_EQ(place.exists, c.exists);
    EXPECT_EQ(make_dest_dirs(dest, config, state.destinations, state.produced, place), 0);
    EXPECT_GE(place.dir, 0);
    // Has to come before the open_dirs check below, which expects no directory handle left over
    // from any case.
    close_destinations(state.destinations);
  }
  EXPECT_EQ(m.open_dirs(), 0u);
  EXPECT_EQ(m.err, "");
}

TEST_F(DestinationTest, TheHostSpellingOfTheSourceIsKeptBelowTheDestination) {
  config.dest_dir = "d:\\bak";
  config.keep_tree = true;
  FileEntry e;
  e.path = "c:\\src\\sub\\readme.md";
  // "c:\src\sub\" is 11 characters long, so the name starts at index 11; the 7 of base_len leaves
  // "sub\readme.md" below the start.
  e.name_at = 11;
  e.base_len = 7;
  e.dir = 5;
  e.host_below = "Sub\\";
  e.host_name = "README.md";
  DestPath dest;
  dest_path_of(e, config, dest);
  EXPECT_EQ(dest.shown, "d:\\bak\\sub\\readme.md");
  // `shown` keeps the lower-case spelling of entry.path, while `below` and `name` carry the host's
  // capitals.
  EXPECT_EQ(dest.shown.substr(dest.below_at), "sub\\readme.md");
  EXPECT_EQ(dest.below, "Sub\\");
  EXPECT_EQ(dest.name, "README.md");
  // Without the tree, `below` is empty and the name follows the root directly, with no second
  // backslash.
  config.keep_tree = false;
  config.dest_dir = "d:\\";
  dest_path_of(e, config, dest);
  EXPECT_EQ(dest.shown, "d:\\readme.md");
  EXPECT_EQ(dest.below, "");
  EXPECT_EQ(dest.name, "README.md");
}

}  // namespace
