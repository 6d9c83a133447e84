// Whole subtrees walked by workers: each into chunks of output that the walking thread
// writes in walk order when the walk comes to that subtree. A thread offers the subtrees
// that lie ahead of it to the run's workers (run/workers) while one waits for work; a
// subtree that nobody has taken when its turn comes is walked by the thread that offered
// it, so no thread ever waits for a subtree to be started.
//
// Memory stays bounded: the chunks that workers hold ahead of the walk stay under a cap,
// beyond which a worker waits, unless the walking thread is writing its very subtree.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "console/held.h"
#include "console/sink.h"
#include "run/workers.h"

struct Subtree;
class Subtrees;

// A piece of a subtree's output, held (console/held) until the walking thread writes it,
// and then, when a part of the subtree went to another worker, that part's whole output.
struct Chunk : HeldLines {
  Subtree* hole = nullptr;
};

// A subtree offered to the workers: directory `name` (the host's name) of the directory
// open as `parent` where it was found, opened there by the thread that offered it (its
// handle, or -1 and the reason), with its paths as the walk builds them. With `takers`,
// the offering thread keeps `parent` open until every subtree it counts is done.
//
// A worker that takes it walks it through handles of its own to both directories
// (sys_adopt_dir), which it closes; the offering thread closes its own handle to the
// subtree once it finds it taken. Walked at once by the offering thread, it is walked
// through that thread's handles.
struct Subtree : Task {
  explicit Subtree(Subtrees& subtrees_) : subtrees(subtrees_) {}
  void taken() override;
  void run() override;

  Subtrees& subtrees;
  std::string name;
  std::string shown;
  std::string full;
  std::string below;
  int parent = -1;
  int handle = -1;
  int open_error = 0;
  int owner = 0;  // the offering thread's sys_reader_token
  bool adopted = false;
  int own_parent = -1, own_handle = -1;  // the taker's, when adopted
  int* takers = nullptr;                 // the offering thread's count of its subtrees not yet done
  std::deque<Chunk> chunks;              // written by its worker, not yet by the walking thread
  bool done = false;                     // its worker has written all of it
};

class Subtrees {
 public:
  // `walk` walks a taken subtree into a ChunkSink of it, on a worker of `workers`, which
  // get the first subtree once the walk has met `start_after` directories. With null
  // `workers`, an offered subtree is walked at once by the thread that offers it, as a
  // worker would (for tests on the in-memory machine, which one thread alone may use).
  Subtrees(Workers* workers, std::size_t start_after, std::size_t buffer_cap,
           std::function<void(Subtree&)> walk);
  Subtrees(const Subtrees&) = delete;
  Subtrees& operator=(const Subtrees&) = delete;

  // The walking thread met another directory.
  void met_directory() { ++met_; }
  // True when a worker waits for a subtree that nobody has offered yet, or none has been
  // offered and the walk has met enough directories: offering one now pays.
  bool wants_work() const {
    if (workers_ == nullptr) return true;
    if (!started_.load(std::memory_order_relaxed)) return met_ >= start_after_;
    return workers_->wants_work();
  }
  // Offers `subtree`, which the offering thread keeps and reaches later in walk order;
  // counts it in its `takers`, when it has them, until it is done.
  void offer(Subtree* subtree);
  // The offering thread has reached `subtree`: true when nobody took it, and it is the
  // offering thread's to walk.
  bool take_back(Subtree* subtree);
  // For the offering thread: waits until every subtree counted in `takers` is done.
  void wait_for_takers(const int& takers);

  // For a worker: hands over the next chunk of `subtree`, waiting while the chunks held
  // are over the cap and the walking thread is writing another subtree.
  void publish(Subtree* subtree, Chunk&& chunk);
  // For a worker: all of `subtree` has been handed over.
  void finish(Subtree* subtree);
  // For the walking thread: the next chunk of a taken `subtree`, waiting for it; false
  // when all of it has been given.
  bool next_chunk(Subtree* subtree, Chunk& out);

 private:
  friend struct Subtree;
  Workers* workers_;
  std::size_t start_after_;
  std::size_t cap_;
  std::function<void(Subtree&)> walk_;
  std::size_t met_ = 0;               // read and written by the walking thread alone
  std::atomic<bool> started_{false};  // a subtree has been offered
  std::mutex lock_;
  std::condition_variable chunk_ready_;  // for the walking thread
  std::condition_variable room_;         // for workers over the cap
  std::condition_variable taken_done_;   // for a thread that waits for its takers
  std::size_t held_ = 0;                 // bytes of chunks not yet written
  Subtree* writing_ = nullptr;           // the subtree the walking thread waits for or writes
  bool walker_waits_ = false;
  int over_cap_ = 0;  // workers waiting for room
};

// The sink of a worker that walks `subtree`: lines gather into chunks of about 64 KiB.
class ChunkSink : public HoldingSink {
 public:
  ChunkSink(Subtrees& subtrees, Subtree& subtree) : subtrees_(subtrees), subtree_(subtree) {}
  // What comes here next is the whole output of `part`, which another worker took.
  void hole(Subtree* part);
  // The subtree is done: hands over what is left.
  void finish();

 private:
  void grew() override;
  void hand_over(Subtree* hole);
  Subtrees& subtrees_;
  Subtree& subtree_;
};
