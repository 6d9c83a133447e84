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

// What of a run goes to the run's workers (run/workers), decided here alone from the
// configuration; the output is byte for byte that of one thread in every case.
//  - read_ahead: workers walk whole subtrees into buffers that the walking thread writes
//    in walk order, calling the hooks on several threads at once. For a run that changes
//    nothing, whose hooks read only the configuration and write only to their sink; and
//    for one that removes and does nothing else to the tree, from the first subtree on:
//    each entry and folder is removed by the one thread that found it, a folder after its
//    subtree, no folder's listing depends on what is removed elsewhere, and the folders
//    that hold the current directory stay with the walking thread (walk_in_order).
//  - copies: a run that copies (and neither moves nor runs commands) hands the data of
//    small plain files bound for new names to workers, while the walking thread asks
//    every question and writes every line (copy_file says which files).
//  - none: a dry run that acts, and anything else (moves, attribute changes and commands
//    with no copy, a filter
//    that looks files up in comparison folders, which the platform lets the walking
//    thread alone search, and which a copy under way might change) runs on the walking
//    thread alone, in walk order.
// Read-ahead workers walk through descriptor tables of their own; copy workers use the
// walking thread's, so a run's pool serves one kind of work.
struct WorkerPlan {
  enum Work { none, read_ahead, copies } work = none;
  // Directories the walk meets before it offers its first subtree.
  std::size_t start_after = 48;
};
WorkerPlan worker_plan(const SearchConfig& config);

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
  // For a run that takes every entry and only prints its path as shown.
  bool prints_every_path() const override;

 private:
  const SearchConfig& config_;
};
