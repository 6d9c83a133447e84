// Where the lines of a walk go: the console's two streams, or a buffer that a worker
// fills for the main thread to write in walk order. The walk and the actions that only
// report (paths, listing lines, the total) write through one.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/messages.h"
#include "console/streams.h"

class Sink {
 public:
  virtual ~Sink() = default;
  // One line of standard output: `head`, `text` and a line end.
  virtual void line(std::string_view head, std::string_view text) = 0;
  // Whole lines of standard output, each ended already.
  virtual void lines(std::string_view text) = 0;
  // Lines of standard output, one for each of the first `count` entries of `listing`:
  // the directory path `dir`, then the entry's host name as the DOS view shows it
  // (folded), and a line end.
  virtual void path_lines(std::string_view dir, const DirListing& listing, std::size_t count) = 0;
  // Each line of `lines` (every one ended already), with the directory path `dir` after
  // its first `head` bytes.
  virtual void prefixed_lines(std::string_view dir, std::size_t head, std::string_view lines) = 0;
  // Text for standard error, after every line written before it, that tells of a failure
  // of the run (its status will be 1).
  virtual void error(std::string_view text) = 0;
  // The same for text that tells of no failure.
  virtual void note(std::string_view text) = 0;
  // Adds the size of an entry to the run's total (-sum).
  virtual void add_total(std::uint64_t size) = 0;
};

// The console's streams, and the run's total in `total`.
class ConsoleSink : public Sink {
 public:
  explicit ConsoleSink(std::uint64_t& total) : total_(total) {}
  void line(std::string_view head, std::string_view text) override { out_line(head, text); }
  void lines(std::string_view text) override { out_write(text); }
  void path_lines(std::string_view dir, const DirListing& listing, std::size_t count) override {
    out_path_lines(dir, listing, count);
  }
  void prefixed_lines(std::string_view dir, std::size_t head, std::string_view lines) override {
    out_prefixed_lines(dir, head, lines);
  }
  void error(std::string_view text) override {
    msg_failure();
    err_write(text);
  }
  void note(std::string_view text) override { err_write(text); }
  void add_total(std::uint64_t size) override { total_ += size; }

 private:
  std::uint64_t& total_;
};
