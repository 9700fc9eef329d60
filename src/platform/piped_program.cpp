/*
 * Starts a program with posix_spawn and hands its two output pipes to a move-only owner. A stream
 * ends only once every process holding its write end has closed it, so start closes the parent's
 * copies, and run_program reads both streams before it waits. A closed descriptor is kept as -1
 * and a collected program is flagged, so a second close does nothing and a second wait returns -1.
 */
#include "platform/piped_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "base/sys_error.h"

namespace platform {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string drain(int& fd) {
  std::string text;
  char buffer[65536];
  while (fd >= 0) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close_fd(fd);
  return text;
}

int wait_pid(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // An exit code of 3 gives 3, while death by SIGKILL has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

base::Result<PipedChild> PipedChild::start(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return base::fail(base::system_error_text(ENOENT));
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return base::fail(base::system_error_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // Saved first, because the closes may overwrite errno.
    int error = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return base::fail(base::system_error_text(error));
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The pipe ends themselves are close-on-exec, but their duplicates on 1 and 2 are not, so those
  // stay open in the program.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // File actions run in the order added, so this must follow the duplications, which still need
  // the pipe ends. It catches descriptors that were opened without O_CLOEXEC.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // Blocked and ignored signals are inherited across exec, so both are reset here.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Group 0 makes the child's pid its group id, which is what lets kill_program_group signal -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno.
  int error = argv[0].find('/') == std::string::npos
                  ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), ::environ)
                  : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), ::environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (error != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return base::fail(base::system_error_text(error));
  }
  return PipedChild(pid, out_pipe[0], err_pipe[0]);
}

PipedChild::PipedChild(PipedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      waited_(std::exchange(other.waited_, true)) {}

PipedChild& PipedChild::operator=(PipedChild&& other) noexcept {
  if (this != &other) {
    close_fd(out_fd_);
    close_fd(err_fd_);
    pid_ = std::exchange(other.pid_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    waited_ = std::exchange(other.waited_, true);
  }
  return *this;
}

PipedChild::~PipedChild() {
  close_fd(out_fd_);
  close_fd(err_fd_);
}

std::string PipedChild::read_out_to_end() { return drain(out_fd_); }
std::string PipedChild::read_err_to_end() { return drain(err_fd_); }

int PipedChild::wait() {
  if (waited_ || pid_ <= 0) return -1;
  // Set before waiting so that this pid is not waited for again, when it may already belong to
  // another process.
  waited_ = true;
  return wait_pid(pid_);
}

void kill_program_group(pid_t pid) {
  // Without the check, 0 would signal the caller's own group, and -1, the moved-from value, would
  // signal process 1.
  if (pid > 0) ::kill(-pid, SIGKILL);
}

base::Result<ProgramOutput> run_program(const std::vector<std::string>& argv) {
  auto child = PipedChild::start(argv);
  if (!child) return base::fail(std::move(child.error()));
  // Both streams are read at once, so a program that fills one pipe while
  // we wait on the other cannot stall.
  ProgramOutput output;
  std::thread err_reader([&] { output.err = child->read_err_to_end(); });
  output.out = child->read_out_to_end();
  // The reader thread writes into `output`, so it must finish before `output` is returned.
  err_reader.join();
  output.exit_status = child->wait();
  return output;
}

}  // namespace platform
