// What a sink holds (a worker's subtree, the walking thread's lines while copies are under
// way) comes back, when written, byte for byte as it was given: the folders it keeps once
// for several lines, and the texts for standard error at their places among the lines.
#include "console/held.h"

#include <string>
#include <vector>

#include "testing/machine_test.h"

namespace {

// Keeps what it is given in one text: standard output as it is, and each text for
// standard error between brackets.
class Recording : public Sink {
 public:
  std::string seen;
  void line(std::string_view head, std::string_view text) override {
    seen.append(head);
    seen.append(text);
    seen += '\n';
  }
  void lines(std::string_view text) override { seen.append(text); }
  void path_lines(std::string_view, const DirListing&, std::size_t) override {}
  void prefixed_lines(std::string_view dir, std::size_t head, std::string_view text) override {
    while (!text.empty()) {
      std::size_t end = text.find('\n') + 1;
      seen.append(text.substr(0, head));
      seen.append(dir);
      seen.append(text.substr(head, end - head));
      text.remove_prefix(end);
    }
  }
  void error(std::string_view text) override { note(text); }
  void note(std::string_view text) override {
    seen += '[';
    seen.append(text);
    seen += ']';
  }
  void add_total(std::uint64_t) override {}
};

struct Given {
  const char* head;  // null: a text for standard error
  const char* text;
};

class HoldingSinkTest : public MachineTest {};

TEST_F(HoldingSinkTest, WhatItHoldsIsWrittenAsItWasGiven) {
  const std::vector<std::vector<Given>> cases = {
      // Paths of one folder, then of another, then of the first again.
      {{"", "c:\\a\\x"}, {"", "c:\\a\\y"}, {"", "c:\\a\\b\\z"}, {"", "c:\\a\\w"}},
      // A text for standard error among the paths of one folder.
      {{"", "c:\\a\\x"}, {nullptr, "Cannot read directory c:\\a\\d"}, {"", "c:\\a\\y"}},
      // Two texts at one place, first and last.
      {{nullptr, "one"}, {nullptr, "two"}, {"", "c:\\a\\x"}, {nullptr, "three"}},
      // Heads of one size and of another, around the same folder.
      {{"RM: ", "c:\\a\\x"}, {"RM: ", "c:\\a\\y"}, {"RMDIR: ", "c:\\a"}, {"", "c:\\a\\z"}},
      // A line without a folder, an empty one, and a folder's root.
      {{"", "x.txt"}, {"", ""}, {"", "c:\\"}, {"-a---- 1 ", "c:\\x"}},
  };
  for (const auto& given : cases) {
    HoldingSink sink;
    std::string expected;
    for (const Given& g : given) {
      if (g.head == nullptr) {
        sink.note(g.text);
        expected += std::string("[") + g.text + "]";
      } else {
        sink.line(g.head, g.text);
        expected += std::string(g.head) + g.text + "\n";
      }
    }
    sink.prefixed_lines("c:\\p\\", 2, "- x\n- y\n");
    expected += "- c:\\p\\x\n- c:\\p\\y\n";
    Recording written;
    write_held(sink.held, written);
    EXPECT_EQ(written.seen, expected);
  }
}

}  // namespace
