// The action dispatcher: the one place where the walk's entries and directories meet the
// actions. An entry that the filter takes is acted on in a fixed order: sum, print,
// listing line, attribute set, attribute clear, removal, copy, move, command; no step
// stops a later one. A walked directory is removed after its subtree when the run
// removes directories.
#pragma once

#include "run/config.h"
#include "run/walk_state.h"
#include "walk/file_entry.h"
#include "walk/walker.h"

// Acts on the entry as `config` asks; the total, what copies and moves place and the
// interpreter's failure go into `state`.
void act_on_entry(const FileEntry& entry, const SearchConfig& config, WalkState& state);

// The walk's hooks for one run of `config`, changing `state`.
class RunActions : public WalkHooks {
 public:
  RunActions(const SearchConfig& config, WalkState& state) : config_(config), state_(state) {}
  // Acts on the entry when the filter takes it.
  void entry(const FileEntry& entry) override;
  void directory_done(const WalkedDir& dir) override;

 private:
  const SearchConfig& config_;
  WalkState& state_;
};
