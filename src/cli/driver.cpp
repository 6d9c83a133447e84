// The map of the program, in the order a run goes through it. Beside each unit stand its
// tests (name_test.cpp) and, for a reader of outside input, its fuzz target
// (name_fuzz.cpp).
//
// arguments and configuration (cli/)
//   main.cpp          the entry point: the host's arguments and platform, then run_program
//   driver            this file: the program's name, the banner, the start values, the
//                     start paths, the options, the walk of every start path, the total,
//                     the exit status
//   usage             --help and --version, answered before anything else is read
//   options           the option keywords, one table, each with the reader of its values
//                     (the destination of -cp, -mv, -ct, -cto, -cpo and -mt among them)
//   name_lists        pattern lists inline, from an index file or from standard input
//   dates             the dates of -si and -be, and the day numbers that count back
//   references        attribute letters, comparison directories, reference files
//   run_fixture, machine_run, *_test, *_fuzz
//                     whole runs on the in-memory machine, for cli/'s tests and the fuzz
//                     targets of the command line, the lists, the dates and the walk
// the run's state (run/)
//   config            SearchConfig: everything the command line asks for, const once built
//   walk_state        WalkState: what a run accumulates, owned here and passed down: the
//                     total, what copies and moves produced (by identity), the
//                     destination directories found or refused and the copies under
//                     way, the interpreter's failure, the current directory after -rmdir
//                     left it
//   workers           the run's one pool of worker threads, made here (worker_plan in
//                     actions/dispatch says what goes to them) and passed down; the only
//                     place that makes threads
// paths (paths/)
//   normalise         typed paths made full, start paths and exclusions expanded
//   path_list         the ordered lists of texts that patterns and exclusions are kept in
// the walk (walk/)
//   walker            the one traversal: directory order, child paths, exclusions, what
//                     the run produced, unreadable folders; calls the actions' hooks and
//                     writes to a sink
//   subtrees          whole subtrees walked by workers into chunks, written in walk order
//   file_entry        the entry the walk offers, and the paths made from it
//   select            the selection filter
//   match             the wildcard matcher of name and path patterns
// actions (actions/): one file an action
//   dispatch          the hooks for a run: select, then act in the fixed order; what
//                     goes to the workers (worker_plan)
//   listing           the path line, the listing line, numbers with separators
//   attributes        -attr+ and -attr-
//   removal           -rm, -rma, -kill, and the walked directories of -rmdir, -kill, -mt
//   copy              -cp, -ct, -cto, -cpo: a copy never visible until complete
//   move              -mv, -mt: by a rename, or a copy and the source's removal
//   destination       each file's destination path, and the directories it needs
//   command           -exec: the %-codes, quoted for the interpreter
// messages (console/)
//   messages          errors, warnings, reports under an action line, questions
//   streams           standard output through one buffer, standard error at once, the
//                     program's name that every message begins with
//   sink              where the walk's lines go: the console, or a worker's chunks
// the DOS model (dos/), the same on every host
//   dos_types, dos_stamp   the packed date and time words, attribute bits, search masks
//   dos_path               DOS paths taken apart; the program's name from its path
//   case_fold              the DOS view's case, the one folding routine, over the
//                          table case_fold_table.h that case_fold_table.pl makes
//   windows_names          the names that Windows would not make
//   search_pattern         the directory search's names and its wildcard rule
//   dosattrib              user.DOSATTRIB as Samba and Wine keep it
//   quoting                one word for an interpreter: the POSIX shell, cmd, COMMAND.COM
//   input_lines            lines of standard input out of the bytes read ahead
//   errors                 the program's own error numbers, and sys_error
// the platform (platform/)
//   platform          the interface in parts by concern (directories, entries, files,
//                     console, processes, the machine), every sys_ operation with its
//                     stated result, and the forwarding PlatformWrapper
//   platform_contract the contract as tests that every platform runs
//   host_time         host stamps to DOS words and back, one implementation a host
//   posix/            the Linux host: drives (drives and path resolution), search
//                     (handles, the directory search, reading whole directories),
//                     files, attributes, copy, console, command, time; host.h joins them
//   win32/            the Windows host, the same units over Win32 wide-character calls;
//                     test_folders for its tests
// testing support (testing/), in the tests' build only
//   memory_machine    the in-memory DOS machine that the unit tests run on
//   fault_platform    failures on cue, by a wrapper that forwards to any platform
//   machine_start, machine_test   a fresh process on the machine; the unit tests' fixture
//   fuzz_support      what the fuzz targets share
//   test_main         the unit tests' main
#include "cli/driver.h"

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

int run_program(int argc, char** argv, const std::string& platform_problem) {
  set_program_name(program_name_of(argc > 0 && argv[0] != nullptr ? argv[0] : ""));
  err_printf("%s: Pathwren - Version %s: Date - %s\n", program_name().c_str(), kVersion, kDate);
  if (print_help_or_version(argc, argv, kVersion)) {
    out_flush();
    return out_write_failed() ? 1 : 0;
  }
  if (!platform_problem.empty()) msg_fatal("%s\n", platform_problem.c_str());

  StartValues start = read_start_values();
  SearchConfig config;
  int i = 1;
  for (; i < argc && argv[i][0] != '-'; ++i) {
    expand_path_arg(config.start_paths, argv[i], start.current_dir);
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
    if (!full_path(typed, full[k])) full[k].clear();
  }
  for (const std::string& path : full) {
    if (path.empty()) continue;
    config.start_full.push_back(path);
    fold_in_place(config.start_full.back());
  }

  // From here on the configuration is only read; what the walk changes is `state`.
  const SearchConfig& c = config;
  // The run's workers, for what worker_plan lets them do; made with their first task.
  // Copies go to at most 8: more only wait on the disk.
  WorkerPlan plan = worker_plan(c);
  int helpers = plan.work == WorkerPlan::none ? 0 : sys_reader_threads() - 1;
  if (plan.work == WorkerPlan::copies && helpers > 8) helpers = 8;
  Workers workers(helpers, plan.work == WorkerPlan::read_ahead);
  WalkState state;
  state.current_dir = start.current_dir;
  ConsoleSink console(state.total_size);
  RunActions acting(c, state);
  ReportActions reporting(c);
  WalkHooks& hooks = changes_tree(c) ? static_cast<WalkHooks&>(acting) : reporting;
  WalkThreads threads;
  if (plan.work == WorkerPlan::read_ahead) {
    threads.workers = &workers;
    threads.start_after = plan.start_after;
  }
  if (plan.work == WorkerPlan::copies) state.destinations.copies.workers = &workers;
  bool whole = true;
  for (std::size_t k = 0; k < full.size() && whole; ++k) {
    if (full[k].empty()) continue;
    whole = walk_start_path(c.start_paths.items[k], full[k], c, state.produced, hooks, console,
                            threads);
  }
  // However the walk ended, every copy handed over has its line and its report.
  settle_copies(state.destinations, state.produced);
  if (!whole || sys_interrupted()) {
    out_flush();
    sys_end_interrupted();
  }
  close_destinations(state.destinations);
  if (c.sum_sizes) out_printf("Total Size = %16s\n", format_thousands(state.total_size));
  // Output that could not be written fails the run, also when the last block fails.
  out_flush();
  // A failure reported on the way makes the run a failure, though it went on to the end.
  return run_failed() ? 1 : 0;
}
