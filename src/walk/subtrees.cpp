#include "walk/subtrees.h"

#include <algorithm>

#include "dos/case_fold.h"
#include "platform/platform.h"

namespace {

// A worker hands its lines over in chunks of about this size.
constexpr std::size_t kChunkBytes = 64 * 1024;

std::size_t held_by(const Chunk& chunk) {
  std::size_t bytes = chunk.out.size() + chunk.dirs.size();
  for (const auto& error : chunk.errors) bytes += error.second.size();
  return bytes;
}

}  // namespace

Subtrees::Subtrees(int workers, std::size_t start_after, std::size_t buffer_cap,
                   bool inline_subtrees, std::function<void(Subtree&)> walk)
    : workers_wanted_(workers),
      start_after_(start_after),
      cap_(buffer_cap),
      inline_(inline_subtrees),
      walk_(std::move(walk)) {}

Subtrees::~Subtrees() {
  // After an interruption the workers have stopped for good: the run ends here.
  sys_take_interruption();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  work_ready_.notify_all();
  room_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Subtrees::offer(Subtree* subtree) {
  if (inline_) {
    if (subtree->takers != nullptr) ++*subtree->takers;
    subtree->state = Subtree::taken;
    walk_(*subtree);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (subtree->takers != nullptr) ++*subtree->takers;
    offered_.push_back(subtree);
    waiting_.store(static_cast<int>(offered_.size()), std::memory_order_relaxed);
  }
  if (!started_.load(std::memory_order_relaxed)) {
    // Only the walking thread offers before the workers start.
    started_.store(true, std::memory_order_relaxed);
    for (int i = 0; i < workers_wanted_; ++i) threads_.emplace_back(&Subtrees::work, this);
    return;
  }
  work_ready_.notify_one();
}

bool Subtrees::take_back(Subtree* subtree) {
  if (inline_) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (subtree->state != Subtree::offered) return false;
  offered_.erase(std::find(offered_.begin(), offered_.end(), subtree));
  waiting_.store(static_cast<int>(offered_.size()), std::memory_order_relaxed);
  subtree->state = Subtree::back;
  if (subtree->takers != nullptr) --*subtree->takers;
  return true;
}

void Subtrees::wait_for_takers(const int& takers) {
  std::unique_lock<std::mutex> lock(lock_);
  while (takers > 0) taken_done_.wait(lock);
}

void Subtrees::publish(Subtree* subtree, Chunk&& chunk) {
  std::unique_lock<std::mutex> lock(lock_);
  held_ += held_by(chunk);
  subtree->chunks.push_back(std::move(chunk));
  if (walker_waits_ && writing_ == subtree) chunk_ready_.notify_one();
  if (inline_) return;
  while (held_ > cap_ && writing_ != subtree && !stop_) {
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
  held_ -= held_by(out);
  if (over_cap_ > 0 && held_ <= cap_) room_.notify_all();
  return true;
}

namespace {

// The taker's own handles to the subtree and its parent, taken while the offering thread
// cannot yet close its own: a failure is the subtree's, which is then not walked.
void adopt(Subtree& subtree) {
  subtree.adopted = true;
  if (subtree.handle < 0) return;
  subtree.own_parent = sys_adopt_dir(subtree.owner, subtree.parent);
  if (subtree.own_parent >= 0) subtree.own_handle = sys_adopt_dir(subtree.owner, subtree.handle);
  if (subtree.own_handle < 0) {
    subtree.open_error = sys_error;
    if (subtree.own_parent >= 0) sys_close_dir(subtree.own_parent);
    subtree.own_parent = -1;
  }
}

}  // namespace

void Subtrees::work() {
  sys_reader_begins();
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    while (offered_.empty() && !stop_) {
      idle_.fetch_add(1, std::memory_order_relaxed);
      work_ready_.wait(lock);
      idle_.fetch_sub(1, std::memory_order_relaxed);
    }
    if (stop_) return;
    Subtree* subtree = offered_.front();
    offered_.pop_front();
    waiting_.store(static_cast<int>(offered_.size()), std::memory_order_relaxed);
    subtree->state = Subtree::taken;
    adopt(*subtree);
    lock.unlock();
    walk_(*subtree);
    lock.lock();
  }
}

void write_chunk(const Chunk& chunk, Sink& sink) {
  std::string_view out = chunk.out;
  std::size_t at = 0;
  auto errors = chunk.errors.begin();
  // The lines up to `until` as they are, and the texts for standard error among them.
  auto plain_until = [&](std::size_t until) {
    for (; errors != chunk.errors.end() && errors->first <= until; ++errors) {
      if (errors->first > at) sink.lines(out.substr(at, errors->first - at));
      // A failure among them counted when its worker met it.
      sink.note(errors->second);
      at = errors->first;
    }
    if (until > at) sink.lines(out.substr(at, until - at));
    at = until;
  };
  for (const PrefixedLines& run : chunk.prefixed) {
    plain_until(run.at);
    sink.prefixed_lines(std::string_view(chunk.dirs).substr(run.dir_at, run.dir_size), run.head,
                        out.substr(run.at, run.end - run.at));
    at = run.end;
  }
  plain_until(out.size());
  sink.add_total(chunk.total);
}

void ChunkSink::prefix_with(std::string_view dir, std::size_t head) {
  std::string& out = chunk_.out;
  if (out.capacity() == 0) out.reserve(kChunkBytes + 512);
  auto& runs = chunk_.prefixed;
  bool after_error = !chunk_.errors.empty() && chunk_.errors.back().first == out.size();
  if (runs.empty() || runs.back().end != out.size() || after_error || runs.back().head != head ||
      std::string_view(chunk_.dirs).substr(runs.back().dir_at, runs.back().dir_size) != dir) {
    runs.push_back(PrefixedLines{out.size(), out.size(), chunk_.dirs.size(), dir.size(), head});
    chunk_.dirs.append(dir);
  }
}

void ChunkSink::line(std::string_view head, std::string_view text) {
  std::string& out = chunk_.out;
  if (out.capacity() == 0) out.reserve(kChunkBytes + 512);
  std::size_t cut = text.rfind('\\');
  if (cut != std::string_view::npos) {
    // A path: held as its name, its directory given once for the lines that share it.
    prefix_with(text.substr(0, cut + 1), head.size());
    out.append(head);
    out.append(text.substr(cut + 1));
    out.push_back('\n');
    chunk_.prefixed.back().end = out.size();
  } else {
    out.append(head);
    out.append(text);
    out.push_back('\n');
  }
  if (out.size() >= kChunkBytes) hand_over();
}

void ChunkSink::path_lines(std::string_view dir, const DirListing& listing, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    prefix_with(dir, 0);
    std::string& out = chunk_.out;
    append_folded(out, listing.name(listing.records[k]));
    out.push_back('\n');
    chunk_.prefixed.back().end = out.size();
    if (out.size() >= kChunkBytes) hand_over();
  }
}

void ChunkSink::prefixed_lines(std::string_view dir, std::size_t head, std::string_view lines) {
  prefix_with(dir, head);
  chunk_.out.append(lines);
  chunk_.prefixed.back().end = chunk_.out.size();
  if (chunk_.out.size() >= kChunkBytes) hand_over();
}

void ChunkSink::lines(std::string_view text) {
  chunk_.out.append(text);
  if (chunk_.out.size() >= kChunkBytes) hand_over();
}

void ChunkSink::error(std::string_view text) {
  msg_failure();
  note(text);
}

void ChunkSink::note(std::string_view text) {
  // Its place is where the lines held so far end: the lines after it start a run of
  // their own.
  chunk_.errors.emplace_back(chunk_.out.size(), std::string(text));
}

void ChunkSink::hole(Subtree* part) {
  chunk_.hole = part;
  hand_over();
}

void ChunkSink::finish() {
  if (!chunk_.out.empty() || !chunk_.errors.empty() || chunk_.total != 0) hand_over();
  subtrees_.finish(&subtree_);
}

void ChunkSink::hand_over() {
  // A chunk cut short (its subtree ended, or a part of it went to another worker) holds
  // only what it needs while it waits.
  if (chunk_.out.size() < chunk_.out.capacity() / 2) chunk_.out.shrink_to_fit();
  subtrees_.publish(&subtree_, std::move(chunk_));
  chunk_ = Chunk();
}
