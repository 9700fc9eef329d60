#pragma once
// A stand-in for platform::ChildProcesses in tests: nothing is executed.
// Every start is recorded; a started fake child gets real pipes whose far
// ends the test holds, so it can play the child (read what was written to
// its input, write its output, end it). A kill is recorded and ends the
// child's output, as a real kill would; wait answers the child's status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <map>
#include <mutex>

#include "base/sys_error.h"
#include "platform/child_process.h"

namespace platform {

class FakeChildProcesses final : public ChildProcesses {
 public:
  // The child's side of one fake child.
  struct FakeChild {
    ChildSpec spec;
    platform::files::UniqueFd stdin_read;     // what the application writes arrives here
    platform::files::UniqueFd stdout_write;   // what the test writes here is the child's output
    platform::files::UniqueFd stderr_write;
    int wait_status = 0;             // exit 0 unless set (or killed)
    bool killed = false;
    bool reaped = false;
  };

  // The next start fails with this errno's text (once).
  void fail_next_start(int error_number) {
    std::lock_guard lock(mutex_);
    next_failure_ = error_number;
  }

  base::Result<StartedChild> start(const ChildSpec& spec) override {
    std::lock_guard lock(mutex_);
    starts_.push_back(spec);
    if (next_failure_) {
      int e = *next_failure_;
      next_failure_.reset();
      return base::fail(base::system_error_text(e));
    }
    StartedChild started;
    FakeChild child;
    child.spec = spec;
    started.pid = next_pid_++;
    auto pipe_pair = [](platform::files::UniqueFd& read_end, platform::files::UniqueFd& write_end) {
      std::array<int, 2> fds{};
      if (::pipe2(fds.data(), O_CLOEXEC) == 0) {
        read_end = platform::files::UniqueFd(fds[0]);
        write_end = platform::files::UniqueFd(fds[1]);
      }
    };
    if (spec.stdin_mode == ChildStream::pipe) pipe_pair(child.stdin_read, started.stdin_pipe);
    if (spec.stdout_mode == ChildStream::pipe) pipe_pair(started.stdout_pipe, child.stdout_write);
    if (spec.stderr_mode == ChildStream::pipe) pipe_pair(started.stderr_pipe, child.stderr_write);
    children_.emplace(started.pid, std::move(child));
    return started;
  }

  void kill(int pid) override {
    std::lock_guard lock(mutex_);
    kills_.push_back(pid);
    auto it = children_.find(pid);
    if (it == children_.end() || it->second.reaped) return;
    it->second.killed = true;
    it->second.wait_status = SIGKILL;  // "terminated by SIGKILL" as waitpid encodes it
    it->second.stdout_write = platform::files::UniqueFd();
    it->second.stderr_write = platform::files::UniqueFd();
  }

  std::optional<int> wait(int pid) override { return reap(pid); }
  std::optional<int> try_wait(int pid) override { return reap(pid); }

  // Test side.
  std::vector<ChildSpec> starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  std::vector<int> kills() const {
    std::lock_guard lock(mutex_);
    return kills_;
  }
  // Runs `f` on the fake child `pid` under the fake's lock.
  template <class F>
  void with_child(int pid, F&& f) {
    std::lock_guard lock(mutex_);
    f(children_.at(pid));
  }
  bool reaped(int pid) const {
    std::lock_guard lock(mutex_);
    auto it = children_.find(pid);
    return it != children_.end() && it->second.reaped;
  }

 private:
  std::optional<int> reap(int pid) {
    std::lock_guard lock(mutex_);
    auto it = children_.find(pid);
    if (it == children_.end() || it->second.reaped) return std::nullopt;
    it->second.reaped = true;
    return it->second.wait_status;
  }

  mutable std::mutex mutex_;
  std::optional<int> next_failure_;
  int next_pid_ = 40000;
  std::vector<ChildSpec> starts_;
  std::vector<int> kills_;
  std::map<int, FakeChild> children_;
};

}  // namespace platform
