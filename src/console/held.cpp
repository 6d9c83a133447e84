/*
 * Keeps lines and error texts in memory and replays them later into another sink in the order they
 * came. A path line is stored as its name, while a run remembers which directory goes back in
 * after the head. Places are byte offsets in `out`; as runs and errors are both added in ascending
 * order, write_held merges them with the plain text in one pass.
 */
#include "console/held.h"

#include "dos/case_fold.h"

std::size_t HeldLines::size() const {
  std::size_t bytes = out.size() + dirs.size();
  for (const auto& error : errors) bytes += error.second.size();
  return bytes;
}

void write_held(const HeldLines& held, Sink& sink) {
  std::string_view out = held.out;
  std::size_t at = 0;
  auto errors = held.errors.begin();
  // The lines up to `until` as they are, and the texts for standard error among them.
  auto plain_until = [&](std::size_t until) {
    // With `<=`, a text placed exactly where a run begins is written before that run.
    for (; errors != held.errors.end() && errors->first <= until; ++errors) {
      if (errors->first > at) sink.lines(out.substr(at, errors->first - at));
      sink.note(errors->second);
      at = errors->first;
    }
    if (until > at) sink.lines(out.substr(at, until - at));
    at = until;
  };
  for (const PrefixedLines& run : held.prefixed) {
    plain_until(run.at);
    sink.prefixed_lines(std::string_view(held.dirs).substr(run.dir_at, run.dir_size), run.head,
                        out.substr(run.at, run.end - run.at));
    at = run.end;
  }
  plain_until(out.size());
  sink.add_total(held.total);
}

void HoldingSink::prefix_with(std::string_view dir, std::size_t head) {
  auto& runs = held.prefixed;
  std::string& out = held.out;
  bool after_error = !held.errors.empty() && held.errors.back().first == out.size();
  // A run grows only while it ends where `out` does, with the same head size and directory: c:\a\x
  // then c:\a\y leaves "x\ny\n" in `out`, one run [0, 4) and "c:\a\" once in `dirs`. An error text
  // at the end forces a new run, since write_held writes a run whole and could not put the text
  // inside it.
  if (runs.empty() || runs.back().end != out.size() || after_error || runs.back().head != head ||
      std::string_view(held.dirs).substr(runs.back().dir_at, runs.back().dir_size) != dir) {
    // Starts empty: the caller appends its lines, then moves `end`.
    runs.push_back(PrefixedLines{out.size(), out.size(), held.dirs.size(), dir.size(), head});
    held.dirs.append(dir);
  }
}

void HoldingSink::line(std::string_view head, std::string_view text) {
  std::string& out = held.out;
  std::size_t cut = text.rfind('\\');
  if (cut != std::string_view::npos) {
    // A path: held as its name, its directory given once for the lines that share it.
    prefix_with(text.substr(0, cut + 1), head.size());
    out.append(head);
    out.append(text.substr(cut + 1));
    out.push_back('\n');
    held.prefixed.back().end = out.size();
  } else {
    out.append(head);
    out.append(text);
    out.push_back('\n');
  }
  grew();
}

void HoldingSink::path_lines(std::string_view dir, const DirListing& listing, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    // Asked again for each name, because grew() may hand over what is held between two names.
    prefix_with(dir, 0);
    std::string& out = held.out;
    append_folded(out, listing.name(listing.records[k]));
    out.push_back('\n');
    held.prefixed.back().end = out.size();
    grew();
  }
}

void HoldingSink::prefixed_lines(std::string_view dir, std::size_t head, std::string_view lines) {
  prefix_with(dir, head);
  held.out.append(lines);
  held.prefixed.back().end = held.out.size();
  grew();
}

void HoldingSink::lines(std::string_view text) {
  held.out.append(text);
  grew();
}

void HoldingSink::error(std::string_view text) {
  msg_failure();
  note(text);
}

void HoldingSink::note(std::string_view text) {
  // Its place is where the lines held so far end: the lines after it start a run of
  // their own.
  held.errors.emplace_back(held.out.size(), std::string(text));
}
