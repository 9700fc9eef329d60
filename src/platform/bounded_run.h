#pragma once
// Running a short-lived program to completion within a time limit, for quick
// questions to outside tools ("--version", "status"): its standard input is
// /dev/null, its standard error is discarded, its standard output is
// captured on request. When the limit passes, the program and everything in
// its process group are killed, so neither a probe that waits for input nor
// one that hangs can hold its caller for longer than the limit.
//
// The child is started and reaped through the ChildProcesses seam
// (child_process.h); the timed wait itself watches a process descriptor
// (pidfd_open(2)).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/child_process.h"

namespace platform {

struct BoundedRunOptions {
  bool capture_out = false;
  std::chrono::milliseconds limit{15'000};
  // Output beyond this many bytes is read and dropped.
  std::size_t max_out_bytes = 1 << 20;
  // Variables set for the program over the process's environment, and its
  // working folder (none keeps the process's own).
  std::vector<std::pair<std::string, std::string>> env_set;
  std::optional<std::filesystem::path> working_dir;
};

struct BoundedRunResult {
  // The exit code; none when the program was ended by a signal or killed at
  // the limit.
  std::optional<int> exit_code;
  bool timed_out = false;
  std::string out;  // what it wrote to standard output before it ended
};

// Starts `program` (a path; PATH is not searched) with `args` and the
// process's environment, and waits for it. Fails with the system's text only
// when it cannot be started.
base::Result<BoundedRunResult> run_bounded(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           const BoundedRunOptions& options);

}  // namespace platform
