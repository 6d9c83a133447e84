#include "walk/read_ahead.h"

#include <cassert>

#include "dos/case_fold.h"

namespace {

// Listings kept for reuse hold no more entries than this; a wider one is freed, so that
// one huge directory does not stay in memory for the rest of the walk.
constexpr std::size_t kKeptEntries = 4096;

}  // namespace

// A directory of the walk, from the moment the read of its parent found it until the
// walk is done with it and with the opening of its subdirectories.
struct DirReader::Node {
  enum State { waiting, reading, done };

  Node* parent = nullptr;  // its handle stays open until this one is opened
  std::string name;        // the host's name in the parent
  std::string full;        // lower case, ending in '\'
  int depth = 0;
  State state = waiting;
  bool ahead = false;      // claimed ahead of the walk: counts in the window
  bool dropped = false;    // the walk will never enter it
  bool scheduled = false;  // in the schedule, not yet entered
  // Reasons to keep it: the walk's own (until it is entered and closed, or dropped),
  // and one for each subdirectory not yet opened in its handle.
  int holds = 1;
  int handle = -1;
  int open_error = ERR_NONE;
  int read_result = -1;
  int read_error = ERR_NONE;
  DirListing* listing = nullptr;
  Node* prev = nullptr;  // neighbours in the schedule
  Node* next = nullptr;
};

DirReader::DirReader(ReadAhead ahead, FindWanted wanted, bool recurse,
                     const std::vector<std::string>& excluded)
    : ahead_(ahead), wanted_(wanted), recurse_(recurse), excluded_(excluded) {}

DirReader::~DirReader() {
  if (!reads_ahead()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
  // What the walk left open, when it ended early: nothing runs any longer.
  finish_current();
  while (head_ != nullptr) drop(head_);
  while (!open_.empty()) {
    Node* node = open_.back();
    open_.pop_back();
    release(node);
  }
  for (DirListing* spare : spares_) delete spare;
}

bool DirReader::is_excluded(const std::string& full) const {
  for (const std::string& excluded : excluded_) {
    if (equal_folded(full, excluded)) return true;
  }
  return false;
}

int DirReader::open(int parent, const std::string& name, const std::string& full) {
  if (!reads_ahead()) {
    last_handle_ = sys_open_dir(parent, name);
    return last_handle_;
  }
  std::unique_lock<std::mutex> lock(lock_);
  finish_current();
  Node* node;
  if (!started_) {
    // The start directory, opened in the caller's directory (or by path) at once.
    started_ = true;
    node = new Node;
    node->name = name;
    node->full = full;
    lock.unlock();
    node->handle = sys_open_dir(parent, name);
    node->open_error = sys_error;
    lock.lock();
    node->state = Node::reading;
    if (node->handle >= 0) {
      run_job(node, lock);
    } else {
      node->state = Node::done;
    }
    if (head_ != nullptr && ahead_.workers > 0 && workers_.empty()) {
      for (int i = 0; i < ahead_.workers; ++i) workers_.emplace_back(&DirReader::work, this);
    }
  } else {
    if (ahead_.workers == 0) {
      // No workers: the walking thread reads the window full itself.
      while (Node* next = next_to_read()) {
        claim_ahead(next);
        run_job(next, lock);
      }
    }
    node = head_;
    // The walker enters the subdirectories in the order that the schedule has them.
    assert(node != nullptr && node->name == name && node->parent != nullptr &&
           node->parent->handle == parent);
    unlink(node);
    if (node->ahead) {
      node->ahead = false;
      --ahead_count_;
      work_ready_.notify_one();
    }
    if (node->state == Node::waiting) {
      // Nobody has come to it yet: the walker reads it itself rather than wait.
      node->state = Node::reading;
      run_job(node, lock);
    } else {
      job_done_.wait(lock, [node] { return node->state == Node::done; });
    }
  }
  if (node->handle < 0) {
    int error = node->open_error;
    release(node);
    sys_error = error;
    return -1;
  }
  open_.push_back(node);
  current_ = node;
  sys_error = ERR_NONE;
  return node->handle;
}

int DirReader::read(const DirListing*& listing) {
  if (!reads_ahead()) {
    listing = &listing_;
    return sys_read_dir(last_handle_, wanted_, listing_);
  }
  std::lock_guard<std::mutex> hold(lock_);
  assert(current_ != nullptr);
  listing = current_->listing;
  sys_error = current_->read_error;
  return current_->read_result;
}

void DirReader::close(int handle) {
  if (!reads_ahead()) {
    sys_close_dir(handle);
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  finish_current();
  assert(!open_.empty() && open_.back()->handle == handle);
  Node* node = open_.back();
  open_.pop_back();
  release(node);
  sys_error = ERR_NONE;
}

void DirReader::skip_subdirectories([[maybe_unused]] int handle) {
  if (!reads_ahead()) return;
  std::lock_guard<std::mutex> hold(lock_);
  assert(!open_.empty() && open_.back()->handle == handle);
  // Its subtree is what follows it in the schedule: everything deeper than it.
  int depth = open_.back()->depth;
  while (head_ != nullptr && head_->depth > depth) drop(head_);
  work_ready_.notify_all();
}

void DirReader::run_job(Node* node, std::unique_lock<std::mutex>& lock) {
  if (node->listing == nullptr) node->listing = spare_listing();
  DirListing* listing = node->listing;
  Node* parent = node->parent;
  lock.unlock();
  int handle = node->handle;
  int open_error = node->open_error;
  if (parent != nullptr) {
    handle = sys_open_dir(parent->handle, node->name);
    open_error = sys_error;
  }
  int read_result = -1;
  int read_error = ERR_NONE;
  std::vector<Node*> subdirs;
  if (handle >= 0) {
    read_result = sys_read_dir(handle, wanted_, *listing);
    read_error = sys_error;
    if (read_result == 0 && recurse_) {
      for (const DirRecord& rec : listing->records) {
        if ((rec.attr & ATTR_DIRECTORY) == 0) continue;
        std::string_view name = listing->name(rec);
        auto* sub = new Node;
        sub->parent = node;
        sub->name.assign(name);
        sub->full.reserve(node->full.size() + name.size() + 1);
        sub->full.assign(node->full);
        sub->full.append(name);
        fold_in_place(sub->full, node->full.size());
        sub->full.push_back('\\');
        sub->depth = node->depth + 1;
        if (is_excluded(sub->full)) {
          delete sub;
          continue;
        }
        subdirs.push_back(sub);
      }
    }
  }
  lock.lock();
  if (parent != nullptr) release(parent);
  node->handle = handle;
  node->open_error = open_error;
  node->read_result = read_result;
  node->read_error = read_error;
  if (handle < 0) give_back(node->listing);
  node->state = Node::done;
  if (node->dropped) {
    for (Node* sub : subdirs) delete sub;
    release(node);
  } else if (!subdirs.empty()) {
    // Right after the directory; at the head when the walk has entered it already.
    node->holds += static_cast<int>(subdirs.size());
    Node* after = node->scheduled ? node : nullptr;
    for (Node* sub : subdirs) {
      sub->scheduled = true;
      sub->prev = after;
      sub->next = after != nullptr ? after->next : head_;
      if (sub->next != nullptr) {
        sub->next->prev = sub;
      } else {
        tail_ = sub;
      }
      if (after != nullptr) {
        after->next = sub;
      } else {
        head_ = sub;
      }
      after = sub;
    }
    work_ready_.notify_all();
  }
  job_done_.notify_all();
}

DirReader::Node* DirReader::next_to_read() {
  if (ahead_count_ >= ahead_.window) return nullptr;
  for (Node* node = head_; node != nullptr; node = node->next) {
    if (node->state == Node::waiting) return node;
  }
  return nullptr;
}

void DirReader::claim_ahead(Node* node) {
  node->state = Node::reading;
  node->ahead = true;
  ++ahead_count_;
}

void DirReader::unlink(Node* node) {
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    head_ = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    tail_ = node->prev;
  }
  node->prev = node->next = nullptr;
  node->scheduled = false;
}

void DirReader::drop(Node* node) {
  unlink(node);
  if (node->ahead) {
    node->ahead = false;
    --ahead_count_;
  }
  node->dropped = true;
  switch (node->state) {
    case Node::waiting:
      // Never opened: it lets go of its parent's handle, and of itself.
      release(node->parent);
      release(node);
      break;
    case Node::reading: break;  // the reader lets go of it when it is done
    case Node::done: release(node); break;
  }
}

void DirReader::release(Node* node) {
  if (--node->holds > 0) return;
  if (node->handle >= 0) sys_close_dir(node->handle);
  give_back(node->listing);
  delete node;
}

DirListing* DirReader::spare_listing() {
  if (spares_.empty()) return new DirListing;
  DirListing* listing = spares_.back();
  spares_.pop_back();
  return listing;
}

void DirReader::give_back(DirListing*& listing) {
  if (listing == nullptr) return;
  if (listing->records.capacity() > kKeptEntries || spares_.size() > ahead_.window + 1) {
    delete listing;
  } else {
    listing->clear();
    spares_.push_back(listing);
  }
  listing = nullptr;
}

void DirReader::finish_current() {
  if (current_ == nullptr) return;
  give_back(current_->listing);
  current_ = nullptr;
}

void DirReader::work() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    if (stop_) return;
    Node* node = next_to_read();
    if (node == nullptr) {
      work_ready_.wait(lock);
      continue;
    }
    claim_ahead(node);
    run_job(node, lock);
  }
}
