#include "platform/bounded_run.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/sys_error.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Reads once from a readable pipe; false at the end of the stream or on an
// error.
bool read_some(int fd, std::string& out, std::size_t max_bytes) {
  char buffer[4096];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  std::size_t room = out.size() < max_bytes ? max_bytes - out.size() : 0;
  out.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
  return true;
}

// Whether the pipe has something to read right now.
bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

base::Result<BoundedRunResult> run_bounded(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           const BoundedRunOptions& options) {
  ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.stdin_mode = ChildStream::null;
  spec.stdout_mode = options.capture_out ? ChildStream::pipe : ChildStream::null;
  spec.stderr_mode = options.capture_err ? ChildStream::pipe : ChildStream::null;
  spec.env_set = options.env_set;
  spec.working_dir = options.working_dir;
  ChildProcesses& children = real_child_processes();
  auto started = children.start(spec);
  if (!started) return std::unexpected(started.error());
  const int pid = started->pid;

  BoundedRunResult result;
  auto give_up = [&] {
    children.kill(pid);
    children.wait(pid);
    result.timed_out = true;
  };
  platform::files::UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (exited.get() < 0) {
    // Without a way to wait with a limit the program is not left running
    // unbounded.
    int saved = errno;
    children.kill(pid);
    children.wait(pid);
    return base::fail(base::system_error_text(saved));
  }

  const int out_fd = started->stdout_pipe.get();
  const int err_fd = started->stderr_pipe.get();
  bool reading = options.capture_out && out_fd >= 0;
  bool reading_err = options.capture_err && err_fd >= 0;
  const Clock::time_point deadline = Clock::now() + options.limit;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      give_up();
      return result;
    }
    // A stream that has ended is left out (a negative descriptor is not
    // polled), so its hang-up does not wake the wait again and again.
    pollfd fds[3] = {
        {exited.get(), POLLIN, 0}, {reading ? out_fd : -1, POLLIN, 0}, {reading_err ? err_fd : -1, POLLIN, 0}};
    int ready = ::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno != EINTR) {
      give_up();
      return result;
    }
    if (ready <= 0) continue;
    if (reading && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      reading = read_some(out_fd, result.out, options.max_out_bytes);
    }
    if (reading_err && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      reading_err = read_some(err_fd, result.err, options.max_out_bytes);
    }
    if ((fds[0].revents & POLLIN) != 0) break;
  }
  // The program has ended, so what it wrote is in the pipe now. Whatever it
  // left running may keep the pipe open: only what is there is read.
  while (reading && readable_now(out_fd)) reading = read_some(out_fd, result.out, options.max_out_bytes);
  while (reading_err && readable_now(err_fd)) reading_err = read_some(err_fd, result.err, options.max_out_bytes);
  if (auto status = children.wait(pid)) result.exit_code = exit_code_of(*status);
  return result;
}

}  // namespace platform
