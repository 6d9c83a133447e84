// The directories of one start path's walk, opened and read for the walker: in walk
// order, each when the walk comes to it, or ahead of the walk, by worker threads, in the
// order in which the walk will come to them.
//
// The walker opens the start directory and then, in walk order, every subdirectory it
// enters; it reads each directory once, right after opening it, and closes it when the
// walk of it is over. Read ahead, the reader has already opened and read (or failed to
// open or read) the directories that the walk will enter next, at most a window of them
// at a time: the walker is given the same entries and the same failures as when it reads
// them in order, so what it writes does not depend on how they were read. The schedule
// follows the walk's own rule: the subdirectories of a directory, in the order of its
// entries, each with its whole tree before the next; without those that the exclusions
// keep out; none at all without recursion.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

struct ReadAhead {
  // Directories that may be read ahead of the walk at once; 0 reads each one when the
  // walk comes to it, on the walking thread.
  std::size_t window = 0;
  // Threads that read ahead beside the walking thread. With none, the walking thread
  // fills the window itself before it takes each directory: a fixed schedule, for tests.
  int workers = 0;
};

class DirReader {
 public:
  // `excluded`: the full paths (lower case, ending in '\') of directories that the walk
  // does not enter.
  DirReader(ReadAhead ahead, FindWanted wanted, bool recurse,
            const std::vector<std::string>& excluded);
  // Stops the workers and closes every handle that the walker did not close.
  ~DirReader();
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  // True when `full` (lower case, ending in '\') is a directory that the walk does not
  // enter.
  bool is_excluded(const std::string& full) const;

  // Opens directory `name` (the host's name) of the directory open as `parent`; `full`
  // is its full path (lower case, ending in '\'). The first call opens the start
  // directory, `parent` being BY_PATH or a handle of the caller's; every later call the
  // next subdirectory that the walk enters, `parent` a handle that this reader gave. The
  // handle, or -1 with sys_error, as sys_open_dir gives them.
  int open(int parent, const std::string& name, const std::string& full);
  // The entries of the directory opened last, valid until the next open or close: 0, or
  // -1 with sys_error, as sys_read_dir gives them.
  int read(const DirListing*& listing);
  // The walk of the directory open as `handle` (the innermost one open) is over.
  void close(int handle);
  // The walk of the directory open as `handle` (the innermost one open) ends without
  // entering its subdirectories.
  void skip_subdirectories(int handle);

 private:
  struct Node;

  bool reads_ahead() const { return ahead_.window > 0; }
  // Opens (unless it is the start directory), reads and schedules the subdirectories of
  // `node`, claimed by the calling thread; takes `lock` for the end.
  void run_job(Node* node, std::unique_lock<std::mutex>& lock);
  // The first directory of the schedule that nobody reads yet, while the window has room.
  Node* next_to_read();
  // Claims `node` for a read ahead of the walk.
  void claim_ahead(Node* node);
  void unlink(Node* node);
  // Takes `node` out of the schedule for good: the walk will never enter it.
  void drop(Node* node);
  // One reason less to keep `node`: at none, its handle is closed and it is freed.
  void release(Node* node);
  DirListing* spare_listing();
  void give_back(DirListing*& listing);
  // Lets go of the listing that read gave last.
  void finish_current();
  void work();

  ReadAhead ahead_;
  FindWanted wanted_;
  bool recurse_;
  // A copy: workers may still run while the process ends and the run's state is gone.
  std::vector<std::string> excluded_;

  // Reading in walk order.
  int last_handle_ = -1;
  DirListing listing_;

  // Reading ahead; everything below is guarded by lock_.
  std::mutex lock_;
  std::condition_variable work_ready_;  // for the workers: a directory to read, or stop
  std::condition_variable job_done_;    // for the walker: a directory was read
  Node* head_ = nullptr;                // the schedule, in walk order: not yet entered
  Node* tail_ = nullptr;
  std::size_t ahead_count_ = 0;  // read or being read ahead of the walk, not yet entered
  bool started_ = false;         // the start directory was opened
  bool stop_ = false;
  std::vector<Node*> open_;  // the walk's open directories, innermost last
  Node* current_ = nullptr;  // opened last; its listing is the one read gives
  std::vector<DirListing*> spares_;
  std::vector<std::thread> workers_;
};
