// The action dispatcher: the one place where the walk's entries and directories meet the
// actions. An entry that the filter takes is acted on in a fixed order: sum, print,
// listing line, attribute set, attribute clear, removal, copy, move, command; no step
// stops a later one. A walked directory is removed after its subtree when the run
// removes directories.
#pragma once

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

// The walk's hooks for a run of `config` that changes the tree, changing `state`; on the
// walking thread only.
class RunActions : public WalkHooks {
 public:
  RunActions(const SearchConfig& config, WalkState& state) : config_(config), state_(state) {}
  // Acts on the entry when the filter takes it.
  void entry(const FileEntry& entry, Sink& sink) override;
  void directory_done(const WalkedDir& dir, Sink& sink) override;
  // Waits for the copies under way (settle_copies).
  void before_reading() override;

 private:
  const SearchConfig& config_;
  WalkState& state_;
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

 private:
  const SearchConfig& config_;
};
