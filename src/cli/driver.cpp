// The driver: the program's name, the banner, the start values, the start paths, the
// options, the walk of every start path, the total and the exit status.
//
// The map of the program (its folders and what each may use, the life of one entry, the
// threads, how a run ends, where each fault is handled) is docs/ARCHITECTURE.md; how to
// build, test and extend it is CONTRIBUTING.md.
#include "cli/driver.h"

#include <optional>
#include <vector>

#include "actions/copy.h"
#include "actions/destination.h"
#include "actions/dispatch.h"
#include "actions/listing.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "console/messages.h"
#include "console/streams.h"
#include "dos/case_fold.h"
#include "dos/dos_path.h"
#include "dos/dos_stamp.h"
#include "dos/search_pattern.h"
#include "paths/normalise.h"
#include "platform/read_only.h"
#include "run/walk_state.h"
#include "run/workers.h"
#include "walk/walker.h"

void run_reset(Platform* platform) {
  sys_use(platform);
  sys_error = 0;
  streams_start();
  messages_start();
}

static const char kVersion[] = "2.1.0";
static const char kDate[] = "June 13, 1990";

StartValues read_start_values() {
  StartValues start;
  int year, month, day;
  sys_get_date(year, month, day);
  start.today = pack_date(year, month, day);
  std::string cwd;
  sys_get_cwd(0, cwd);
  start.current_dir = std::string(1, static_cast<char>('A' + sys_get_drive())) + ":\\" + cwd;
  fold_in_place(start.current_dir);
  if (start.current_dir.back() != '\\') start.current_dir += '\\';
  sys_error = 0;
  return start;
}

namespace {

// A start path that is not there: its text as typed and the reason. A path typed from the
// host's root ("/etc") that the host has elsewhere than on its drive is told where that
// drive is: its user may have meant the host's path.
void report_missing_start(const std::string& typed, int reason, const StartValues& start) {
  std::string root;
  int drive = start.current_dir[0] - 'a';
  if (reason == ERR_NOENT && typed[0] == '/' && sys_host_path_elsewhere(drive, typed, root)) {
    msg_error("%s: %s; a path from the root is on drive %c, which is %s on this host",
              typed.c_str(), sys_error_text(reason), static_cast<char>('A' + drive), root.c_str());
    return;
  }
  msg_error("%s: %s", typed.c_str(), sys_error_text(reason));
}

}  // namespace

int run_program(int argc, char** argv, const std::string& platform_problem) {
  set_program_name(program_name_of(argc > 0 && argv[0] != nullptr ? argv[0] : ""));
  err_printf("%s: Pathwren - Version %s: Date - %s\n", program_name().c_str(), kVersion, kDate);
  if (print_help_or_version(argc, argv, kVersion)) {
    out_flush();
    return out_write_failed() ? 1 : 0;
  }
  if (!platform_problem.empty()) msg_stop("%s\n", platform_problem.c_str());

  StartValues start = read_start_values();
  SearchConfig config;
  // Each start path as its user typed it, for the message that says it is not there: the
  // argument itself, or for one that a drive list expanded, the path of that drive.
  std::vector<std::string> as_typed;
  // An empty argument (a variable that was never set) names nothing, never the root that
  // it would expand to: it is a start path that is not there.
  std::vector<bool> empty;
  int i = 1;
  for (; i < argc && argv[i][0] != '-'; ++i) {
    std::size_t before = config.start_paths.items.size();
    expand_path_arg(config.start_paths, argv[i], start.current_dir);
    std::size_t after = config.start_paths.items.size();
    for (std::size_t k = before; k < after; ++k) {
      std::string path = config.start_paths.items[k];
      if (path.size() > 3) path.pop_back();
      as_typed.push_back(argv[i][0] == '\0' ? "\"\"" : after - before == 1 ? argv[i] : path);
      empty.push_back(argv[i][0] == '\0');
    }
  }
  parse_options(argv, i, start, config);
  if (config.start_paths.items.empty() &&
      !path_list_append(config.start_paths, start.current_dir)) {
    msg_fatal("Insufficient memory for Path list.\n");
  }
  // Every start path means what it meant when the run began, also after the walk has
  // removed the current directory and stepped out of it.
  std::vector<std::string> full(config.start_paths.items.size());
  for (std::size_t k = 0; k < full.size(); ++k) {
    const std::string& typed = config.start_paths.items[k];
    if ((k < empty.size() && empty[k]) || !full_path(typed, full[k])) full[k].clear();
  }
  for (const std::string& path : full) {
    if (path.empty()) continue;
    config.start_full.push_back(path);
    fold_in_place(config.start_full.back());
  }

  // From here on the configuration is only read; what the walk changes is `state`. A dry
  // run's platform refuses every change: its actions ask for none.
  const SearchConfig& c = config;
  Platform* platform = sys_platform();
  ReadOnlyPlatform read_only(*platform);
  if (c.dry_run) sys_use(&read_only);
  // The run's workers, for what worker_plan lets them do; made with their first task,
  // ended before the platform is given back. Copies go to at most 8: more only wait on
  // the disk.
  WorkerPlan plan = worker_plan(c);
  int helpers = plan.work == WorkerPlan::none ? 0 : sys_reader_threads() - 1;
  if (plan.work == WorkerPlan::copies && helpers > 8) helpers = 8;
  std::optional<Workers> workers;
  workers.emplace(helpers, plan.work == WorkerPlan::read_ahead);
  WalkState state;
  state.current_dir = start.current_dir;
  ConsoleSink console(state.total_size);
  RunActions acting(c, state);
  ReportActions reporting(c);
  WalkHooks& hooks = acts_on_tree(c) ? static_cast<WalkHooks&>(acting) : reporting;
  WalkThreads threads;
  if (plan.work == WorkerPlan::read_ahead) {
    threads.workers = &*workers;
    threads.start_after = plan.start_after;
  }
  if (plan.work == WorkerPlan::copies) state.destinations.copies.workers = &*workers;
  for (std::size_t k = 0; k < full.size() && !sys_interrupted(); ++k) {
    int unnamed = k < empty.size() && empty[k] ? ERR_NOENT : ERR_NODRIVE;
    int missing = full[k].empty() ? unnamed
                                  : walk_start_path(c.start_paths.items[k], full[k], c,
                                                    state.produced, hooks, console, threads);
    if (missing != ERR_NONE && k < as_typed.size() && !sys_interrupted()) {
      report_missing_start(as_typed[k], missing, start);
    }
  }
  // However the walk ended, every copy handed over has its line and its report.
  settle_copies(state.destinations, state.produced);
  if (sys_interrupted()) {
    out_flush();
    sys_end_interrupted();
  }
  close_destinations(state.destinations);
  if (c.sum_sizes) out_printf("Total Size = %16s\n", format_thousands(state.total_size));
  // Output that could not be written fails the run, also when the last block fails.
  out_flush();
  workers.reset();
  sys_use(platform);
  // A failure reported on the way makes the run a failure, though it went on to the end.
  return run_failed() ? 1 : 0;
}
