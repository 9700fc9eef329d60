#pragma once
// Starting a child program that the application talks to through pipes (the
// agent programs, outside tools): its standard streams piped or on
// /dev/null, an adjusted environment and an optional working folder. The
// program runs under a keeper of its own (child_keeper.h), so that a kill
// reaches everything it started, also what left its process group or
// session, and nothing it started outlives it: its output ends when it has
// ended. The caller owns the pipe ends it gets back and must reap the child
// (`ChildProcesses::wait`).
//
// Writing to a child that has exited must be an ordinary error (EPIPE), not
// a signal that ends the application: `start` ignores SIGPIPE for the whole
// process before the first child is started.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/beneath.h"

namespace platform {

// How one standard stream of the child is connected.
enum class ChildStream {
  pipe,  // a pipe whose other end the caller gets
  null,  // /dev/null
};

// What to start. `program` is a path (PATH is not searched); `args` are the
// arguments after argv[0], which is `program` itself.
struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Variables set for the child over the application's own environment
  // (a later entry of one name wins) ...
  std::vector<std::pair<std::string, std::string>> env_set;
  // ... and inherited names that the child must not see.
  std::vector<std::string> env_remove;
  // The child's working folder; none keeps the application's.
  std::optional<std::filesystem::path> working_dir;
  ChildStream stdin_mode = ChildStream::pipe;
  ChildStream stdout_mode = ChildStream::pipe;
  ChildStream stderr_mode = ChildStream::pipe;
};

// A started child: its process id (its keeper's, which stands for the
// program: the same wait status, and the leader of the group the program
// runs in) and the application's ends of the streams that are pipes (empty
// otherwise). Every end is close-on-exec, so later children do not inherit
// it.
struct StartedChild {
  int pid = 0;
  platform::files::UniqueFd stdin_pipe;
  platform::files::UniqueFd stdout_pipe;
  platform::files::UniqueFd stderr_pipe;
};

// The system calls behind child programs; tests may substitute a fake
// (platform/child_process_fake.h).
class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;

  // Starts the child with every descriptor but its three streams closed, an
  // empty signal mask and default signal dispositions (so the child sees
  // SIGPIPE again). Errors: the system's text (base::system_error_text),
  // also when the program does not exist or cannot be executed.
  virtual base::Result<StartedChild> start(const ChildSpec& spec) = 0;

  // Ends the child and everything it started at once, whatever process group
  // or session they moved to (SIGKILL from its keeper); the child's wait
  // status is then death by SIGKILL unless it had exited already. Failures
  // are ignored. A pid below 2 is never signalled. The caller must not kill
  // a child it has already reaped (its id may belong to another process).
  virtual void kill(int pid) = 0;

  // Blocks until the child has exited, and with it whatever it started,
  // retrying a wait that a signal interrupts; its wait status (as waitpid gives it), none when the wait
  // fails (for instance when the child was reaped already).
  virtual std::optional<int> wait(int pid) = 0;

  // Without blocking: the wait status when the child has exited (it is
  // reaped now); none while it runs or when the question fails.
  virtual std::optional<int> try_wait(int pid) = 0;
};

// A keeper per child (fork(2), then posix_spawn(3) in the keeper), kill(2)
// and waitpid(2).
ChildProcesses& real_child_processes();

// For children started outside this seam, each in a process group of its
// own (spawn_own_group.h): SIGTERM to the group `pid`, and SIGKILL to the
// process itself. A pid below 2 is never signalled (its negative would name
// this process's own group or every process); failures are ignored. Such a
// child is reaped with ChildProcesses::wait and try_wait like any other.
void terminate_group(int pid);
void kill_process(int pid);

// SIGPIPE ignored for the process (idempotent, any thread).
void ignore_sigpipe();

// Writes all of `bytes` to `fd`, retrying interrupted and partial writes.
// Errors: the errno value (EPIPE when the reader has gone).
std::expected<void, platform::files::Errno> write_all(int fd, std::string_view bytes);

// One read(2) of at most `size` bytes, retried while a signal interrupts it:
// how many bytes came (0 at the end), or the errno value.
std::expected<std::size_t, platform::files::Errno> read_some(int fd, char* buffer, std::size_t size);

// Reads `fd` to its end. A read error ends the reading; what was read so far
// is kept and the error is given beside it.
struct ReadAll {
  std::string bytes;
  std::optional<platform::files::Errno> error;
};
ReadAll read_all(int fd);

// Wait statuses: the exit code when the child exited normally; none when a
// signal ended it.
std::optional<int> exit_code_of(int wait_status);

}  // namespace platform
