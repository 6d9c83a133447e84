// Reading ahead of the walk, on the in-memory machine: the walking thread fills the
// window itself, so the schedule is fixed and every run repeats exactly. Whatever the
// window, a walk writes what it writes reading in order, errors and warnings at the same
// points, and leaves no handle open.
#include "walk/read_ahead.h"

#include "actions/dispatch.h"
#include "cli/run_fixture.h"
#include "paths/normalise.h"
#include "walk/walker.h"

namespace {

// Windows of directories read ahead: none (in order), one, a few, more than the tree.
const ReadAhead kWays[] = {{0, 0}, {1, 0}, {3, 0}, {500, 0}};

class ReadAheadTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    m.add_drive('C', "DISK1");
    grow("C:\\T", 0, 1);
  }

  // A tree of irregular shape: folders of 0 to 6 files and 0 to 4 subfolders, 4 deep,
  // with sizes, stamps and attributes that differ from entry to entry.
  void grow(const std::string& dir, int depth, unsigned seed) {
    m.add_dir(dir);
    unsigned mixed = (seed * 2654435761u) >> 12;
    unsigned files = depth == 0 ? 3 : mixed % 7;
    unsigned subdirs = depth == 0 ? 4 : depth < 4 ? (mixed / 7) % 5 : 0;
    for (unsigned f = 0; f < files; ++f) {
      std::uint8_t attr =
          static_cast<std::uint8_t>(ATTR_ARCHIVE | ((seed + f) % 3 == 0 ? ATTR_HIDDEN : 0) |
                                    ((seed + f) % 4 == 0 ? ATTR_READONLY : 0));
      m.add_file(dir + "\\F" + std::to_string(f) + (f % 2 ? ".C" : ".TXT"),
                 std::string((seed * 31 + f * 17) % 90, 'x'), attr,
                 static_cast<DosDate>(0x1400 + (seed + f) % 300), static_cast<DosTime>(seed * f));
    }
    for (unsigned d = 0; d < subdirs; ++d) {
      grow(dir + "\\D" + std::to_string(d), depth + 1, seed * 1103515245u + 12345u + d);
    }
  }

  // The transcript (both streams in the order written) of walking C:\T as `ahead` says,
  // with the options `args`; no handle may stay open.
  std::string walk(const std::vector<std::string>& args, ReadAhead ahead) {
    run_reset(platform());
    set_program_name("PROG");
    config = SearchConfig();
    state = WalkState();
    state.current_dir = start.current_dir;
    m.transcript.clear();
    EXPECT_EQ(parse(args), -1);
    std::string full;
    EXPECT_TRUE(full_path("c:\\t\\", full));
    std::size_t held = m.heap_used;  // by the options' lists
    RunActions actions(config, state);
    walk_start_path("c:\\t\\", full, config, state.produced, actions, ahead);
    out_flush();
    EXPECT_EQ(m.open_dirs(), 0u);
    EXPECT_EQ(m.heap_used, held);
    return m.transcript;
  }

  void expect_same_every_way(const std::vector<std::string>& args) {
    std::string in_order = walk(args, kWays[0]);
    for (const ReadAhead& ahead : kWays) {
      EXPECT_EQ(walk(args, ahead), in_order) << "window " << ahead.window;
    }
  }
};

TEST_F(ReadAheadTest, EveryWindowWritesWhatTheWalkInOrderWrites) {
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"-ls"},
      {"-ld", "-sum", "-s"},
      {"-name", "*.c", "-re"},
      {"-attr", "h", "-ls"},
      {"-^dir", "c:\\t\\d1", "c:\\t\\d0\\d2"},
      {"-size", "40", "-sum"},
  };
  ASSERT_GT(walk({}, kWays[0]).size(), 2000u);  // a tree of some size
  for (const auto& args : runs) expect_same_every_way(args);
}

TEST_F(ReadAheadTest, UnreadableFoldersAreReportedWhereTheWalkComesToThem) {
  FaultPlatform& f = faults();
  f.fail_on(FaultOp::open_dir, "C:\\T\\D0\\D1", ERR_ACCES);
  f.fail_on(FaultOp::find, "C:\\T\\D1", ERR_IO);
  f.fail_on(FaultOp::find, "C:\\T\\D2\\D0", ERR_NOENT);  // gone: passed over in silence
  std::string in_order = walk({"-ls"}, kWays[0]);
  EXPECT_NE(in_order.find("Cannot read directory c:\\t\\d0\\d1: Permission denied"),
            std::string::npos);
  EXPECT_NE(in_order.find("Cannot read directory c:\\t\\d1: Input/output error"),
            std::string::npos);
  EXPECT_EQ(in_order.find("c:\\t\\d2\\d0\\"), std::string::npos);
  expect_same_every_way({"-ls"});
}

TEST_F(ReadAheadTest, NoMemoryCutsTheSameDirectoriesShort) {
  // Every budget from none to more than the walk needs: each cuts the walk somewhere
  // else, and the subdirectories that were read ahead of a cut are left unwalked.
  std::size_t need = 0;
  for (std::size_t budget = 0; budget < 4000; budget += 37) {
    m.heap_budget = budget;
    std::string in_order = walk({}, kWays[0]);
    if (in_order.find("Insufficient memory") == std::string::npos) {
      need = budget;
      break;
    }
    for (const ReadAhead& ahead : kWays) {
      EXPECT_EQ(walk({}, ahead), in_order) << "budget " << budget << ", window " << ahead.window;
    }
  }
  EXPECT_GT(need, 0u);
}

TEST(ReadAheadDecision, OnlyRunsThatChangeNothingReadAhead) {
  struct Case {
    std::vector<std::string> args;
    bool changes;
  };
  const Case cases[] = {
      {{}, false},
      {{"-ls", "-ld", "-sum", "-p", "-re"}, false},
      {{"-name", "*.c", "-^name", "x", "-fname", "c:\\*", "-attr", "h", "-^attr", "r"}, false},
      {{"-size", "10", "-si", "1-1-90", "-be", "1-1-99", "-exist", "c:\\", "-comp", "c:\\"}, false},
      {{"-rm"}, true},
      {{"-rma"}, true},
      {{"-rmdir"}, true},
      {{"-kill"}, true},
      {{"-attr+", "h"}, true},
      {{"-attr-", "a"}, true},
      {{"-cp", "c:\\"}, true},
      {{"-mv", "c:\\"}, true},
      {{"-exec", "x"}, true},
  };
  for (const Case& c : cases) {
    MemoryMachine m;
    run_reset(&m);
    std::vector<std::string> texts = {"C:\\UTIL\\PROG.EXE"};
    texts.insert(texts.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    SearchConfig config;
    parse_options(argv.data(), 1, StartValues{"c:\\", 0}, config);
    EXPECT_EQ(changes_tree(config), c.changes) << c.args[0];
  }
}

}  // namespace
