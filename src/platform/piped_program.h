#pragma once
// Running a helper program whose output we read: either to its end
// (run_program, for short system tools) or while the caller manages it
// (PipedChild, for long downloads that can be cancelled). The program gets
// /dev/null as standard input, pipes for its output and error, a process
// group of its own (so a kill reaches the programs it starts in turn) and
// none of the application's other open files.
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

struct ProgramOutput {
  int exit_status = -1;  // the exit code, or -1 when a signal ended it
  std::string out;
  std::string err;
};

// Starts `argv` (argv[0] without a "/" is looked up on PATH), reads both
// streams to their end and waits for it. Fails only when it cannot be
// started: the system's error text.
base::Result<ProgramOutput> run_program(const std::vector<std::string>& argv);

// A started program whose two output pipes belong to the caller. The
// destructor closes the pipes that are still open; it neither kills nor
// waits for the program.
class PipedChild {
 public:
  // As run_program starts a program; the system's error text when it cannot.
  static base::Result<PipedChild> start(const std::vector<std::string>& argv);

  PipedChild(PipedChild&& other) noexcept;
  PipedChild& operator=(PipedChild&& other) noexcept;
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  ~PipedChild();

  pid_t pid() const { return pid_; }

  // Read one stream to its end and close it; may run on different threads.
  // A failed read ends the text where it stopped.
  std::string read_out_to_end();
  std::string read_err_to_end();

  // Waits for the program (repeating interrupted waits): its exit code, or
  // -1 when a signal ended it or it was already collected.
  int wait();

 private:
  PipedChild(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool waited_ = false;
};

// SIGKILL to the process group a PipedChild was started in. Only meaningful
// while the program has not been waited for (its id cannot be reused before
// then); a failure to signal is ignored.
void kill_program_group(pid_t pid);

}  // namespace platform
