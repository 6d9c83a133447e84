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
  held_ += held_by(chunk);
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
  held_ -= held_by(out);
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
