#pragma once
// Runs a program as a child process with an exact environment and captures
// what it writes, for tests of command-line behaviour (exit statuses and the
// bytes on each stream).
#include <string>
#include <vector>

namespace testing_support {

struct ChildResult {
  int exit_status = -1;  // the exit code, or -1 when the child died by a signal
  std::string out;
  std::string err;
};

// `args` excludes the program path (argv[0] is `program`); `env` holds
// "NAME=value" entries and is all the child sees. `input` is its standard input.
ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& input = {});

}  // namespace testing_support
