// Walks whose subtrees go to workers, on the in-memory machine, three ways: on one
// thread; with every subtree that would be offered to a waiting worker walked at once
// into a buffer by the thread that offers it, so the schedule is fixed and every run
// repeats exactly; and on real threads, the machine under one lock (LockedPlatform), with
// a cap on the held output so small that workers wait for room all the time. Each writes
// what the walk on one thread writes, errors and warnings at the same points, and leaves
// no handle open.
#include <functional>
#include <optional>

#include "actions/dispatch.h"
#include "cli/run_fixture.h"
#include "dos/case_fold.h"
#include "paths/normalise.h"
#include "run/workers.h"
#include "testing/locked_platform.h"
#include "walk/walker.h"

namespace {

// One thread; subtrees buffered wherever a directory has more than one subdirectory; real
// threads (their pool is made for each walk).
struct Way {
  WalkThreads threads;
  int workers;  // real threads besides the walking one
  const char* name;
};
const Way kWays[] = {{{}, 0, "one thread"},
                     {{nullptr, 0, std::size_t{1} << 30, true}, 0, "inline"},
                     {{nullptr, 0, 256, false}, 3, "real threads"}};

class WalkThreadsTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    m.add_drive('C', "DISK1");
    grow("C:\\T", 0, 1);
  }

  // A tree of irregular shape: folders of 0 to 6 files and 0 to 4 subfolders, 4 deep,
  // with sizes, stamps and attributes that differ from entry to entry, and some with
  // names the DOS view cannot show.
  void grow(const std::string& dir, int depth, unsigned seed) {
    unsigned mixed = (seed * 2654435761u) >> 12;
    m.add_dir(dir)->unshowable = mixed % 5 == 0 ? mixed % 3 + 1 : 0;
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

  // The transcript (both streams in the order written) of walking C:\T with these
  // threads and the options `args`, which change nothing; no handle may stay open.
  std::string walk(const std::vector<std::string>& args, const Way& way) {
    LockedPlatform locked(*platform(), way.workers + 1);
    start_machine(locked);
    // Ended before the platform is given back: its threads use the lock.
    std::optional<Workers> workers;
    workers.emplace(way.workers, true);
    WalkThreads threads = way.threads;
    if (way.workers > 0) threads.workers = &*workers;
    config = SearchConfig();
    state = WalkState();
    state.current_dir = start.current_dir;
    m.transcript.clear();
    EXPECT_EQ(parse(args), -1);
    std::string full;
    EXPECT_TRUE(full_path("c:\\t\\", full));
    std::size_t held = m.heap_used;  // by the options' lists
    ReportActions reporting(config);
    EXPECT_EQ(worker_plan(config).work, WorkerPlan::read_ahead);
    walk_start_path("c:\\t\\", full, config, state.produced, reporting, console, threads);
    out_flush();
    EXPECT_EQ(m.open_dirs(), 0u);
    EXPECT_EQ(m.heap_used, held);
    workers.reset();
    sys_use(platform());
    return m.transcript;
  }

  void expect_same_every_way(const std::vector<std::string>& args) {
    std::string in_order = walk(args, kWays[0]);
    for (const Way& way : kWays) EXPECT_EQ(walk(args, way), in_order) << way.name;
  }
};

TEST_F(WalkThreadsTest, BufferedSubtreesWriteWhatOneThreadWrites) {
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"-ls"},
      {"-ld", "-sum", "-s"},
      {"-name", "*.c", "-re"},
      {"-attr", "h", "-ls"},
      {"-^dir", "c:\\t\\d1", "c:\\t\\d0\\d2"},
      {"-size", "40", "-sum"},
  };
  std::string all = walk({}, kWays[0]);
  ASSERT_GT(all.size(), 2000u);  // a tree of some size
  ASSERT_NE(all.find("that the DOS view cannot show"), std::string::npos);
  for (const auto& args : runs) expect_same_every_way(args);
  EXPECT_FALSE(run_failed());
}

TEST_F(WalkThreadsTest, UnreadableFoldersAreReportedWhereTheWalkComesToThem) {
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
  // A failure met in a subtree that went to a worker fails the run as one met in order.
  for (const Way& way : kWays) {
    walk({"-ls"}, way);
    EXPECT_TRUE(run_failed()) << way.name;
  }
}

TEST_F(WalkThreadsTest, NoMemoryLeavesNothingHeld) {
  // Every budget from none to more than the walk needs cuts the walk somewhere; the
  // buffered walk gives back every handle and every byte all the same.
  for (std::size_t budget = 0; budget < 4000; budget += 37) {
    m.heap_budget = budget;
    for (const Way& way : kWays) walk({}, way);
  }
}

// Removals on the same tree, grown afresh as C:\R<k> for every run: the transcript (with
// the tree's own name as in the first run), what is left of the tree, and the current
// directory afterwards.
class RemovalThreadsTest : public WalkThreadsTest {
 protected:
  struct Outcome {
    std::string transcript;
    std::string left;
    std::string current_dir;
    bool operator==(const Outcome&) const = default;
  };

  // Runs `args` (a removal) over a fresh tree with these threads; `prepare(root)` plans
  // faults and the like for the tree at `root` ("C:\R<k>") before it runs.
  Outcome remove(const std::vector<std::string>& args, const Way& way,
                 const std::function<void(const std::string&)>& prepare) {
    std::string root = "C:\\R" + std::to_string(runs_++);
    grow(root, 0, 1);
    start_machine(*platform());
    config = SearchConfig();
    state = WalkState();
    state.current_dir = start.current_dir;
    prepare(root);
    LockedPlatform locked(*platform(), way.workers + 1);
    sys_use(&locked);
    // Ended before the platform is given back: its threads use the lock.
    std::optional<Workers> workers;
    workers.emplace(way.workers, true);
    WalkThreads threads = way.threads;
    if (way.workers > 0) threads.workers = &*workers;
    m.transcript.clear();
    std::vector<std::string> all = args;
    for (std::string& arg : all) arg = replaced(arg, "c:\\r", fold_text(root));
    EXPECT_EQ(parse(all), -1);
    std::string typed = fold_text(root) + "\\";
    std::string full;
    EXPECT_TRUE(full_path(typed, full));
    RunActions acting(config, state);
    EXPECT_EQ(worker_plan(config).work, WorkerPlan::read_ahead);
    walk_start_path(typed, full, config, state.produced, acting, console, threads);
    out_flush();
    EXPECT_EQ(m.open_dirs(), 0u);
    Outcome outcome;
    outcome.transcript = replaced(m.transcript, fold_text(root), "c:\\r");
    if (const MemNode* node = m.find_node(root)) outcome.left = listing(*node, "");
    outcome.current_dir = replaced(state.current_dir, fold_text(root), "c:\\r");
    workers.reset();
    sys_use(platform());
    return outcome;
  }

  void expect_same_every_way(
      const std::vector<std::string>& args,
      const std::function<void(const std::string&)>& prepare = [](const std::string&) {}) {
    Outcome in_order = remove(args, kWays[0], prepare);
    EXPECT_NE(in_order.transcript.find("RM"), std::string::npos) << args[0];
    for (const Way& way : kWays) {
      EXPECT_EQ(remove(args, way, prepare), in_order) << args[0] << ", " << way.name;
    }
  }

 private:
  int runs_ = 0;
  static std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
    return text;
  }
  static std::string listing(const MemNode& node, const std::string& indent) {
    std::string text;
    for (const auto& child : node.children) {
      text += indent + child->name + "\n";
      if (child->is_dir()) text += listing(*child, indent + "  ");
    }
    return text;
  }
};

TEST_F(RemovalThreadsTest, RemovingInSeveralFoldersRemovesAndWritesWhatTheWalkInOrderDoes) {
  // Read-only files stay without -rma, and the folders that hold them, or an excluded
  // folder, cannot be removed.
  const std::vector<std::vector<std::string>> runs = {
      {"-rm"},
      {"-rma", "-ls"},
      {"-kill", "-sum"},
      {"-rmdir"},
      {"-kill", "-^dir", "c:\\r\\d1", "c:\\r\\d0\\d2"},
      {"-rm", "-rmdir", "-name", "*.c", "-p"},
      {"-kill", "-^attr", "h"},
  };
  for (const auto& args : runs) expect_same_every_way(args);
}

TEST_F(RemovalThreadsTest, FailuresAreReportedUnderTheirLinesAndKeepWhatTheyKept) {
  expect_same_every_way({"-kill"}, [this](const std::string& root) {
    FaultPlatform& f = faults();
    f.fail_on(FaultOp::rmdir, root + "\\D0\\D1", ERR_ACCES);
    f.fail_on(FaultOp::remove, root + "\\D2\\F1.C", ERR_IO);
    f.fail_on(FaultOp::open_dir, root + "\\D3", ERR_ACCES);
    f.fail_on(FaultOp::find, root + "\\D1\\D0", ERR_IO);
  });
}

TEST_F(RemovalThreadsTest, TheCurrentDirectoryIsLeftAsTheWalkInOrderLeavesIt) {
  // The current directory deep in the tree, then the tree's own folder.
  for (const char* below : {"\\D0\\D1", ""}) {
    expect_same_every_way({"-kill"}, [this, below](const std::string& root) {
      std::string dir = root.substr(3) + below;
      m.set_cwd('C', dir);
      state.current_dir = fold_text(root + below) + "\\";
    });
    std::string cwd;
    sys_get_cwd(0, cwd);
    EXPECT_EQ(cwd, "");
  }
}

TEST(WalkThreadsDecision, RunsThatChangeNothingOrOnlyRemoveReadAheadAndCopiesCopyOnWorkers) {
  // Whether the run changes the tree, and what goes to its workers.
  constexpr WorkerPlan::Work none = WorkerPlan::none, ahead = WorkerPlan::read_ahead,
                             copies = WorkerPlan::copies;
  struct Case {
    std::vector<std::string> args;
    bool changes;
    WorkerPlan::Work work;
  };
  const Case cases[] = {
      {{}, false, ahead},
      {{"-ls", "-ld", "-sum", "-p", "-re"}, false, ahead},
      {{"-name", "*.c", "-^name", "x", "-fname", "c:\\*", "-attr", "h", "-^attr", "r"},
       false,
       ahead},
      {{"-size", "10", "-si", "1-1-90", "-be", "1-1-99", "-lt", "c:\\x"}, false, ahead},
      {{"-nr"}, false, none},
      {{"-exist", "c:\\"}, false, none},
      {{"-comp", "c:\\"}, false, none},
      {{"-rm"}, true, ahead},
      {{"-rma", "-ls", "-sum", "-name", "*.c", "-size", "10"}, true, ahead},
      {{"-rmdir"}, true, ahead},
      {{"-kill", "-^dir", "c:\\x"}, true, ahead},
      {{"-rm", "-^exist", "c:\\"}, true, none},
      {{"-kill", "-^comp", "c:\\"}, true, none},
      {{"-rm", "-attr+", "h"}, true, none},
      {{"-rm", "-attr-", "a"}, true, none},
      {{"-rm", "-exec", "x"}, true, none},
      {{"-ls", "-cp", "c:\\"}, true, copies},
      {{"-rm", "-dry"}, true, none},
      {{"-cp", "c:\\", "-dry"}, true, none},
      {{"-ls", "-dry"}, false, ahead},
      {{"-rmdir", "-ct", "c:\\"}, true, copies},
      {{"-ct", "c:\\", "-attr+", "h"}, true, copies},
      {{"-ct", "c:\\", "-exist", "c:\\"}, true, none},
      {{"-ct", "c:\\", "-exec", "x"}, true, none},
      {{"-mv", "c:\\"}, true, none},
      {{"-mt", "c:\\"}, true, none},
      {{"-attr+", "h"}, true, none},
      {{"-exec", "x"}, true, none},
  };
  for (const Case& c : cases) {
    MemoryMachine m;
    start_machine(m);
    m.add_file("C:\\X");
    std::vector<std::string> texts = {"C:\\UTIL\\PROG.EXE"};
    texts.insert(texts.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    SearchConfig config;
    parse_options(argv.data(), 1, StartValues{"c:\\", 0}, config);
    EXPECT_EQ(acts_on_tree(config), c.changes) << c.args[0];
    EXPECT_EQ(worker_plan(config).work, c.work) << c.args[0] << " " << c.args.back();
  }
}

}  // namespace
