// The walk of one start path: every entry of a directory is offered to the selection
// filter and, when taken, acted on; subdirectories are walked after the directory's
// own entries; with directory removal asked for, each walked directory is removed
// after its subdirectories, deepest first.
//
// The walk reaches everything below a start path through directory handles: each
// subdirectory is opened in its parent by its host name, never through a symbolic link,
// and every entry is acted on in the directory where it was found.
#pragma once

#include <string>

#include "run/config.h"
#include "run/walk_state.h"
#include "walk/read_ahead.h"

// Walks start path `shown` (as typed, ending in a backslash), which names the full path
// `full` (as full_path gives it when the run begins), as `config` asks; what the walk and
// its actions accumulate goes into `state`. A run that changes nothing reads directories
// ahead of the walk on as many threads as the platform allows; its output is the same as
// in order.
void walk_start_path(const std::string& shown, const std::string& full, const SearchConfig& config,
                     WalkState& state);
// The same, reading directories as `ahead` says.
void walk_start_path(const std::string& shown, const std::string& full, const SearchConfig& config,
                     WalkState& state, ReadAhead ahead);
// How a run's walks read directories, decided from its configuration: ahead of the walk
// only when the run changes nothing and walks subdirectories.
ReadAhead run_read_ahead(const SearchConfig& config);
