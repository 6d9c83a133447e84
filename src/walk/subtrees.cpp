#include "walk/subtrees.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

// A worker hands its lines over in chunks of about this size.
constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

Subtrees::Subtrees(Workers* workers, std::size_t start_after, std::size_t buffer_cap,
                   std::function<void(Subtree&)> walk)
    : workers_(workers), start_after_(start_after), cap_(buffer_cap), walk_(std::move(walk)) {}

void Subtrees::offer(Subtree* subtree) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (subtree->takers != nullptr) ++*subtree->takers;
  }
  if (workers_ == nullptr) {
    walk_(*subtree);
    return;
  }
  started_.store(true, std::memory_order_relaxed);
  // With no thread to take it, it stays the offering thread's until its turn.
  workers_->post(*subtree, true);
}

bool Subtrees::take_back(Subtree* subtree) {
  if (workers_ == nullptr || !workers_->withdraw(*subtree)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (subtree->takers != nullptr) --*subtree->takers;
  return true;
}

void Subtrees::wait_for_takers(const int& takers) {
  std::unique_lock<std::mutex> lock(lock_);
  while (takers > 0) taken_done_.wait(lock);
}

void Subtrees::publish(Subtree* subtree, Chunk&& chunk) {
  std::unique_lock<std::mutex> lock(lock_);
  held_ += chunk.size();
  subtree->chunks.push_back(std::move(chunk));
  if (walker_waits_ && writing_ == subtree) chunk_ready_.notify_one();
  if (workers_ == nullptr) return;
  while (held_ > cap_ && writing_ != subtree) {
    ++over_cap_;
    room_.wait(lock);
    --over_cap_;
  }
}

void Subtrees::finish(Subtree* subtree) {
  std::lock_guard<std::mutex> hold(lock_);
  if (subtree->takers != nullptr) {
    --*subtree->takers;
    taken_done_.notify_all();
  }
  subtree->done = true;
  if (walker_waits_ && writing_ == subtree) chunk_ready_.notify_one();
}

bool Subtrees::next_chunk(Subtree* subtree, Chunk& out) {
  std::unique_lock<std::mutex> lock(lock_);
  if (writing_ != subtree) {
    writing_ = subtree;
    // Its worker may wait for room: now it may go on.
    if (over_cap_ > 0) room_.notify_all();
  }
  while (subtree->chunks.empty() && !subtree->done) {
    walker_waits_ = true;
    chunk_ready_.wait(lock);
    walker_waits_ = false;
  }
  if (subtree->chunks.empty()) {
    writing_ = nullptr;
    return false;
  }
  out = std::move(subtree->chunks.front());
  subtree->chunks.pop_front();
  held_ -= out.size();
  if (over_cap_ > 0 && held_ <= cap_) room_.notify_all();
  return true;
}

void Subtree::taken() {
  // The taker's own handles to the subtree and its parent, taken while the offering
  // thread cannot yet close its own: a failure is the subtree's, which is then not walked.
  adopted = true;
  if (handle < 0) return;
  own_parent = sys_adopt_dir(owner, parent);
  if (own_parent >= 0) own_handle = sys_adopt_dir(owner, handle);
  if (own_handle < 0) {
    open_error = sys_error;
    if (own_parent >= 0) sys_close_dir(own_parent);
    own_parent = -1;
  }
}

void Subtree::run() { subtrees.walk_(*this); }

void ChunkSink::grew() {
  std::string& out = held.out;
  if (out.capacity() < kChunkBytes) out.reserve(kChunkBytes + 512);
  if (out.size() >= kChunkBytes) hand_over(nullptr);
}

void ChunkSink::hole(Subtree* part) { hand_over(part); }

void ChunkSink::finish() {
  if (!held.empty()) hand_over(nullptr);
  subtrees_.finish(&subtree_);
}

void ChunkSink::hand_over(Subtree* hole) {
  // A chunk cut short (its subtree ended, or a part of it went to another worker) holds
  // only what it needs while it waits.
  if (held.out.size() < held.out.capacity() / 2) held.out.shrink_to_fit();
  Chunk chunk;
  static_cast<HeldLines&>(chunk) = std::move(held);
  chunk.hole = hole;
  held = HeldLines();
  subtrees_.publish(&subtree_, std::move(chunk));
}
