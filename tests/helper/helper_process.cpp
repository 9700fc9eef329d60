/*
 * Starts the helper binary with its standard output and error joined to two pipes, and gathers
 * what it writes until it ends. The constructor keeps the read ends; read_lines can then collect
 * output while the child runs, and finish drains both pipes before it reaps the child. Both
 * methods append to out_text_, so output already taken by read_lines still appears in the final
 * result. The destructor terminates and reaps a child that nobody has finished.
 */
#include "helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace helper_test {

HelperProcess::HelperProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int out_pipe[2];
  int err_pipe[2];
  // The close-on-exec flag keeps the original pipe ends out of the child. The copies made by dup2
  // at 1 and 2 do not carry the flag and stay open there.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> argv_text = {VELKIN_HELPER_BIN};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argv_text, which must therefore stay alive and unchanged until the
  // spawn call; env_text serves envp in the same way.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int rc = ::posix_spawn(&pid_, VELKIN_HELPER_BIN, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Reads here can reach end of file only because the parent has closed its own write ends just
  // above.
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  if (rc != 0) throw std::runtime_error("spawn velkin-helper");
}

HelperProcess::~HelperProcess() {
  if (pid_ > 0) finish(true);
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

// Nothing is consumed: `count` is a total since the start, and a later call returns the earlier
// lines again. The result can hold more or fewer lines than asked, and the last may be unfinished:
// "a\nb" counts as one line but returns two.
std::vector<std::string> HelperProcess::read_lines(std::size_t count, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  auto lines_in = [this] {
    std::size_t n = 0;
    for (char c : out_text_) n += c == '\n';
    return n;
  };
  char buffer[4096];
  while (lines_in() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    out_text_.append(buffer, static_cast<std::size_t>(n));
  }
  std::vector<std::string> lines;
  std::istringstream in(out_text_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Finished HelperProcess::finish(bool kill) {
  Finished result;
  if (kill && pid_ > 0) ::kill(pid_, SIGTERM);
  char buffer[4096];
  for (int* fd : {&out_, &err_}) {
    std::string& sink = fd == &out_ ? out_text_ : result.err;
    for (;;) {
      ssize_t n = ::read(*fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sink.append(buffer, static_cast<std::size_t>(n));
    }
  }
  result.out = out_text_;
  int status = 0;
  if (pid_ > 0) {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal is reported as the shell does it: SIGTERM is 15, so a terminated child
    // gives 143.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Marks the child as reaped, so the destructor neither signals nor waits for that id again.
    pid_ = -1;
  }
  return result;
}

Finished run_helper(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  HelperProcess process(args, env);
  return process.finish(false);
}

}  // namespace helper_test
