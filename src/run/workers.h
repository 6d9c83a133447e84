// The run's one pool of worker threads, and the only place that makes threads.
//
// Work is handed over as tasks: each worker takes the oldest task that waits, runs it and
// takes the next, and sleeps while none waits. The walk's read-ahead hands over whole
// subtrees (walk/subtrees), copies the data of small files (actions/copy). Whatever a
// task produces for the streams, only the walking thread writes, in walk order: a
// subtree's lines as chunks when the walk comes to it, a copy's report under its line
// when the copies are settled. So the output is byte for byte that of one thread.
//
// The threads are made with the first task, by the first of them, while the walking
// thread goes on. Where the host cannot make one, the pool goes on with those it has;
// with none at all a task stays with whoever handed it over, who does it in its turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Batch;

class Task {
 public:
  virtual ~Task() = default;
  // On the worker that takes the task, under the pool's lock: the task is no longer the
  // caller's to withdraw.
  virtual void taken() {}
  // On the worker, after taken(). The pool touches a task of no batch no more once run
  // has begun: it may be gone when run returns.
  virtual void run() = 0;

 private:
  friend class Workers;
  friend class Batch;
  enum State { mine, queued, with_worker };
  State state_ = mine;  // under the pool's lock
  Batch* batch_ = nullptr;
};

class Workers {
 public:
  // A pool of at most `wanted` threads, none made yet; 0 makes none. With `walkers`, each
  // thread walks directories through descriptors of its own (sys_reader_begins): the
  // tasks then take over what they need from the thread that handed them over.
  Workers(int wanted, bool walkers);
  // Ends the threads once they have run their tasks: the tasks handed over are all taken
  // or withdrawn by then.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int wanted() const { return wanted_; }
  // Hands `task` over. A large one wakes a sleeping worker at once; small ones wake one
  // when none is awake, or when they outnumber the awake workers by far, and a worker
  // that takes one and sees more waiting wakes the next: a wake-up costs more than a small
  // task. False, with the task not taken, when the pool has no thread and never will.
  bool post(Task& task, bool large);
  // True when `task` was handed over and no worker has taken it, or was never handed
  // over: it is the caller's again, and no worker runs it.
  bool withdraw(Task& task);
  // True when a worker waits for a task that nobody has handed over yet.
  bool wants_work() const {
    return idle_.load(std::memory_order_relaxed) > queued_.load(std::memory_order_relaxed);
  }

 private:
  void start();
  void work();
  void wake_one();

  int wanted_;
  bool walkers_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task*> tasks_;
  std::atomic<int> idle_{0};    // workers asleep, waiting for a task
  std::atomic<int> queued_{0};  // tasks waiting for a worker
  int made_ = 0;                // threads running, the first included
  int awake_ = 0;               // workers running a task or told to wake
  int wakes_ = 0;               // wake-ups told and not yet taken
  bool started_ = false;
  bool no_threads_ = false;  // not even the first thread could be made
  bool stop_ = false;
  std::thread first_;  // the first worker, which makes the others and waits for them
};

// Tasks handed over in order, waited for together: the copies under way.
class Batch {
 public:
  explicit Batch(Workers& workers) : workers_(workers) {}
  // Waits for every task in it.
  ~Batch() { finish(); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Hands `task` (small) over, after waiting while `most` are unfinished; run here at once
  // when the pool has no thread.
  void add(std::unique_ptr<Task> task, std::size_t most);
  bool empty() const { return tasks_.empty(); }
  std::size_t size() const { return tasks_.size(); }
  // True when every task handed over is finished: finish() waits for nothing.
  bool all_done();
  // Waits for every task, and gives them in the order they came; the batch is empty again.
  std::vector<std::unique_ptr<Task>> finish();

 private:
  friend class Workers;
  void finished_one();
  void wait_until(std::unique_lock<std::mutex>& hold, std::size_t left);

  Workers& workers_;
  std::vector<std::unique_ptr<Task>> tasks_;  // handed over since the last finish
  std::mutex lock_;
  std::condition_variable done_;
  std::size_t finished_ = 0;
  std::size_t waiting_for_ = kNotWaiting;  // the unfinished ones that the owner waits for
  static constexpr std::size_t kNotWaiting = ~std::size_t{0};
};
