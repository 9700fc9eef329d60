#pragma once
// Runs the built velkin-helper as a child with its own environment (a
// temporary HOME) and captures what it writes.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace helper_test {

struct Finished {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class HelperProcess {
 public:
  // `env` entries are "NAME=value"; nothing else is inherited.
  HelperProcess(const std::vector<std::string>& args, const std::vector<std::string>& env);
  HelperProcess(const HelperProcess&) = delete;
  ~HelperProcess();

  // Reads standard output until it holds `count` lines or the wait runs out.
  std::vector<std::string> read_lines(std::size_t count, std::chrono::milliseconds wait);
  // Waits for the end (killing the child first when `kill` is set).
  Finished finish(bool kill = false);
  // The child's process id while it has not been waited for, else -1.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
};

// Runs the helper to its end (at most a few seconds).
Finished run_helper(const std::vector<std::string>& args, const std::vector<std::string>& env);

}  // namespace helper_test
