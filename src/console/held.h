// Output held to be written later in walk order: the one way the program keeps its lines
// in order when they are made ahead of their turn. Workers hold a subtree's output so
// (walk/subtrees), and the walking thread holds its own while copies are under way
// (console/streams), each copy's report going in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/sink.h"

// Lines of `out` that each get a directory path when written: those in out[at, end), each
// with dirs[dir_at, dir_at + dir_size) after its first `head` bytes. A path held so takes
// the room of its name alone, so that the same memory holds several times more lines.
struct PrefixedLines {
  std::size_t at, end;
  std::size_t dir_at, dir_size;
  std::size_t head;
};

// Whole lines of standard output (some of them without the directory in front, which
// `prefixed` gives), texts for standard error each at its place among them, and what the
// entries add to the total.
struct HeldLines {
  std::string out;
  std::vector<PrefixedLines> prefixed;  // in order; none holds an error's place inside
  std::string dirs;
  std::vector<std::pair<std::size_t, std::string>> errors;  // after out's first n bytes
  std::uint64_t total = 0;
  bool empty() const { return out.empty() && errors.empty() && total == 0; }
  // The bytes it takes.
  std::size_t size() const;
};

// Writes the held lines and texts for standard error into `sink`, in their order; the
// texts as notes (a failure among them counted when it was held).
void write_held(const HeldLines& held, Sink& sink);

// A sink that holds what it is given in `held`. A failure counts for the run at once; its
// text waits for its place in the output.
class HoldingSink : public Sink {
 public:
  void line(std::string_view head, std::string_view text) override;
  void lines(std::string_view text) override;
  void path_lines(std::string_view dir, const DirListing& listing, std::size_t count) override;
  void prefixed_lines(std::string_view dir, std::size_t head, std::string_view lines) override;
  void error(std::string_view text) override;
  void note(std::string_view text) override;
  void add_total(std::uint64_t size) override { held.total += size; }

  HeldLines held;

 protected:
  // Called after each line: for a sink that hands what it holds over as it grows.
  virtual void grew() {}

 private:
  // The lines that follow in out have `dir` after their first `head` bytes, without it.
  void prefix_with(std::string_view dir, std::size_t head);
};
