// The action dispatcher: the one place where the walk's entries and directories meet the
// actions. An entry that the filter takes is acted on in a fixed order: sum, print,
// listing line, attribute set, attribute clear, removal, copy, move, command; no step
// stops a later one. A walked directory is removed after its subtree when the run
// removes directories.
#pragma once

#include <mutex>
#include <string>

#include "console/sink.h"
#include "run/config.h"
#include "run/walk_state.h"
#include "walk/file_entry.h"
#include "walk/walker.h"

// What a run that changes nothing does with an entry: adds it to the total, prints its
// path and its listing line, each as `config` asks, into `sink`.
void report_entry(const FileEntry& entry, const SearchConfig& config, Sink& sink);

// Acts on the entry as `config` asks: report_entry, then the actions that change the
// tree; what copies and moves place and the interpreter's failure go into `state`.
void act_on_entry(const FileEntry& entry, const SearchConfig& config, WalkState& state, Sink& sink);

// The walk's hooks for a run of `config` that changes the tree, changing `state`.
class RunActions : public WalkHooks {
 public:
  RunActions(const SearchConfig& config, WalkState& state) : config_(config), state_(state) {}
  // Acts on the entry when the filter takes it.
  void entry(const FileEntry& entry, Sink& sink) override;
  // Removes the directory when the run removes directories, stepping out of it first when
  // it is the current directory.
  void directory_done(const WalkedDir& dir, Sink& sink) override;
  // Waits for the copies under way into the directory (copies_before_reading).
  void before_reading(int dir) override;
  // For a run that removes and does nothing else to the tree, with a filter that looks at
  // nothing beyond the entry: it removes in several folders at once. What it removes, and
  // every line it writes, are those of the walk in order: each entry and folder is
  // removed by the one thread that found it, a folder after its subtree, and no folder's
  // listing depends on what is removed elsewhere. Any other run changes the tree in walk
  // order, on the walking thread alone.
  bool thread_safe() const override;
  bool acts_on_directories() const override { return config_.remove_dirs; }
  // The folders that hold the current directory: only the walking thread steps out of it.
  bool walk_in_order(const std::string& full) override;

 private:
  const SearchConfig& config_;
  WalkState& state_;
  std::mutex current_lock_;  // for state_.current_dir, which any walking thread reads
};

// The walk's hooks for a run of `config` that changes nothing: they read only the
// configuration and write only to the sink they are given, so workers may call them for
// the subtrees they walk.
class ReportActions : public WalkHooks {
 public:
  explicit ReportActions(const SearchConfig& config) : config_(config) {}
  // Reports the entry when the filter takes it.
  void entry(const FileEntry& entry, Sink& sink) override;
  void directory_done(const WalkedDir&, Sink&) override {}
  // Not when the filter looks files up in comparison directories, which the platform
  // allows the walking thread alone.
  bool thread_safe() const override;
  // For a run that takes every entry and only prints its path as shown.
  bool prints_every_path() const override;

 private:
  const SearchConfig& config_;
};
