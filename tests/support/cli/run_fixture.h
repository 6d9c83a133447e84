// The fixture of cli/'s tests: a fresh run on a fresh in-memory DOS machine, with the
// whole program or its option parser to run.
#pragma once

#include <string>
#include <vector>

#include "cli/driver.h"
#include "cli/machine_run.h"
#include "cli/options.h"
#include "testing/machine_test.h"

class RunTest : public MachineTest {
 protected:
  // What the option readers read against.
  StartValues start{"c:\\", 0};

  // Runs the whole program as C:\UTIL\PROG.EXE with these arguments; gives the exit
  // status, with everything written flushed into m.out and m.err.
  int run_args(const std::vector<std::string>& args) {
    return run_on_machine(*platform(), "C:\\UTIL\\PROG.EXE", args);
  }

  // Parses these options as the command line after the start paths into `config`; gives
  // the exit status when the parse ends the run, -1 when it returns.
  int parse(const std::vector<std::string>& args) {
    argv_texts_ = {"C:\\UTIL\\PROG.EXE"};
    argv_texts_.insert(argv_texts_.end(), args.begin(), args.end());
    argv_.clear();
    for (std::string& t : argv_texts_) argv_.push_back(t.data());
    argv_.push_back(nullptr);
    return ends_with([this] { parse_options(argv_.data(), 1, start, config); });
  }

  // What the banner leaves out of standard error.
  std::string err_after_banner() const {
    std::size_t end = m.err.find('\n');
    return end == std::string::npos ? m.err : m.err.substr(end + 1);
  }

 private:
  std::vector<std::string> argv_texts_;
  std::vector<char*> argv_;
};
