// The pool on real threads, with the host allowing fewer threads than asked for, down to
// none: every task handed over runs once, a batch gives its tasks back in the order they
// came, and a task that no worker took is withdrawn by its owner.
#include "run/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "testing/fault_platform.h"
#include "testing/machine_start.h"
#include "testing/memory_machine.h"

namespace {

struct Count : Task {
  explicit Count(std::atomic<int>& runs_, int order_) : runs(runs_), order(order_) {}
  void run() override {
    runs.fetch_add(1);
    ran = true;
  }
  std::atomic<int>& runs;
  int order;
  bool ran = false;
};

class WorkersTest : public ::testing::Test {
 protected:
  void SetUp() override { start_machine(faults); }
  MemoryMachine m;
  FaultPlatform faults{m};
};

TEST_F(WorkersTest, EveryTaskOfABatchRunsOnceHoweverFewThreadsTheHostAllows) {
  for (int allowed : {0, 1, 2, 8}) {
    SCOPED_TRACE(allowed);
    faults.limit_threads(allowed);
    std::atomic<int> runs{0};
    {
      Workers workers(6, false);
      Batch batch(workers);
      for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 200; ++k) batch.add(std::make_unique<Count>(runs, k), 16);
        std::vector<std::unique_ptr<Task>> done = batch.finish();
        ASSERT_EQ(done.size(), 200u);
        for (int k = 0; k < 200; ++k) {
          const Count& task = static_cast<const Count&>(*done[static_cast<std::size_t>(k)]);
          EXPECT_EQ(task.order, k);
          EXPECT_TRUE(task.ran);
        }
        EXPECT_TRUE(batch.empty());
      }
    }
    EXPECT_EQ(runs.load(), 600);
  }
}

TEST_F(WorkersTest, ATaskNobodyTookIsWithdrawnAndNeverRuns) {
  for (int allowed : {0, 1, 4}) {
    SCOPED_TRACE(allowed);
    faults.limit_threads(allowed);
    std::atomic<int> runs{0};
    int withdrawn = 0;
    std::vector<std::unique_ptr<Count>> tasks;  // outlive the pool, which may run them
    {
      Workers workers(4, false);
      for (int k = 0; k < 300; ++k) {
        tasks.push_back(std::make_unique<Count>(runs, k));
        bool posted = workers.post(*tasks.back(), true);
        EXPECT_EQ(posted, allowed > 0);
      }
      // Withdrawn or taken, never both: a withdrawn task is run here, as its owner would.
      for (auto& task : tasks) {
        if (workers.withdraw(*task)) {
          ++withdrawn;
          task->run();
        }
      }
      // The pool ends once its workers are done with what they took.
    }
    EXPECT_EQ(runs.load(), 300);
    if (allowed == 0) {
      EXPECT_EQ(withdrawn, 300);
    }
  }
}

}  // namespace
