/*
 * Passes tasks to worker threads through a queue under one lock, and counts them off in batches. A
 * posted task waits until a worker's loop takes it from the front or its owner withdraws it; the
 * task's state, changed under the pool's lock, settles which of them gets it. A batch owns its
 * tasks and counts the finished ones under a lock of its own, on which its owner waits.
 */
#include "run/workers.h"

#include <algorithm>

#include "platform/platform.h"

Workers::Workers(int wanted, bool walkers) : wanted_(wanted > 0 ? wanted : 0), walkers_(walkers) {}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  // Joining the first worker is enough, since it joins the others before it returns.
  if (first_.joinable()) first_.join();
}

bool Workers::post(Task& task, bool large) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_ && wanted_ > 0) {
      started_ = true;
      // Made by the caller alone; the others by the first, while the caller goes on.
      int saved = sys_error;
      if (sys_start_thread(first_, [this] { start(); }) == 0) {
        made_ = awake_ = 1;
      } else {
        no_threads_ = true;
      }
      sys_error = saved;
    }
    if (wanted_ == 0 || no_threads_) return false;
    task.state_ = Task::queued;
    tasks_.push_back(&task);
    queued_.store(static_cast<int>(tasks_.size()), std::memory_order_relaxed);
    // A worker told to wake counts as idle until it runs: with two idle and one wake-up untaken,
    // one is left to wake.
    int asleep = idle_.load(std::memory_order_relaxed) - wakes_;
    std::size_t waiting = tasks_.size();
    // With two workers awake, a small task wakes a third only as the ninth waiting.
    wake = asleep > 0 && (large || awake_ == 0 || waiting > 4 * static_cast<std::size_t>(awake_));
    if (wake) wake_one();
  }
  if (wake) wake_.notify_one();
  return true;
}

bool Workers::withdraw(Task& task) {
  std::lock_guard<std::mutex> hold(lock_);
  // The state stays so after the run, so a finished task cannot be withdrawn either.
  if (task.state_ == Task::with_worker) return false;
  if (task.state_ == Task::queued) {
    tasks_.erase(std::find(tasks_.begin(), tasks_.end(), &task));
    queued_.store(static_cast<int>(tasks_.size()), std::memory_order_relaxed);
    task.state_ = Task::mine;
  }
  return true;
}

void Workers::wake_one() {
  // Counted awake under the lock before it is told: each wake-up goes to one worker.
  ++awake_;
  ++wakes_;
}

void Workers::start() {
  // The others, as many as the host lets this one make; the pool goes on with those.
  std::vector<std::thread> others;
  for (int k = 1; k < wanted_; ++k) {
    std::thread thread;
    if (sys_start_thread(thread, [this] { work(); }) != 0) break;
    others.push_back(std::move(thread));
    std::lock_guard<std::mutex> hold(lock_);
    ++made_;
    ++awake_;
  }
  work();
  for (std::thread& thread : others) thread.join();
}

void Workers::work() {
  if (walkers_) sys_reader_begins();
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // Tested before the queue: a task still queued at the stop is not run.
    if (stop_) return;
    if (tasks_.empty()) {
      --awake_;
      idle_.fetch_add(1, std::memory_order_relaxed);
      wake_.wait(hold, [this] { return stop_ || wakes_ > 0; });
      idle_.fetch_sub(1, std::memory_order_relaxed);
      if (wakes_ > 0) {
        --wakes_;
      } else {
        // Woken by the stop alone, so no wake_one() has counted this worker awake again.
        ++awake_;
      }
      continue;
    }
    Task* task = tasks_.front();
    tasks_.pop_front();
    queued_.store(static_cast<int>(tasks_.size()), std::memory_order_relaxed);
    task->state_ = Task::with_worker;
    task->taken();
    // Read before the run, after which the task may be gone.
    Batch* batch = task->batch_;
    bool wake = !tasks_.empty() && idle_.load(std::memory_order_relaxed) - wakes_ > 0;
    if (wake) wake_one();
    hold.unlock();
    if (wake) wake_.notify_one();
    task->run();
    if (batch != nullptr) batch->finished_one();
    hold.lock();
  }
}

void Batch::add(std::unique_ptr<Task> task, std::size_t most) {
  Task& added = *task;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // With a limit of 8, the eighth unfinished task makes the caller wait until 4 are left, not
    // for each single one.
    if (tasks_.size() - finished_ >= most) wait_until(hold, most / 2);
    added.batch_ = this;
    tasks_.push_back(std::move(task));
  }
  // The batch's lock is released by now, as finished_one() takes it again.
  if (!workers_.post(added, false)) {
    added.run();
    finished_one();
  }
}

bool Batch::all_done() {
  std::lock_guard<std::mutex> hold(lock_);
  return finished_ == tasks_.size();
}

std::vector<std::unique_ptr<Task>> Batch::finish() {
  std::unique_lock<std::mutex> hold(lock_);
  wait_until(hold, 0);
  std::vector<std::unique_ptr<Task>> all;
  all.swap(tasks_);
  finished_ = 0;
  return all;
}

void Batch::finished_one() {
  std::lock_guard<std::mutex> hold(lock_);
  ++finished_;
  if (waiting_for_ != kNotWaiting && tasks_.size() - finished_ <= waiting_for_) {
    // Told under the lock, so that the owner cannot return and destroy the batch before the call
    // is done.
    done_.notify_one();
  }
}

void Batch::wait_until(std::unique_lock<std::mutex>& hold, std::size_t left) {
  waiting_for_ = left;
  done_.wait(hold, [this, left] { return tasks_.size() - finished_ <= left; });
  waiting_for_ = kNotWaiting;
}
