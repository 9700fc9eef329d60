/*
 * Starts child programs through a keeper process and provides the pipe, signal and wait helpers
 * around them. start builds the argument and environment arrays and the pipes, hands them to
 * start_kept, and gives the caller the application's pipe ends with the keeper's process id. kill,
 * wait and try_wait act on that id, and exit_code_of turns a wait status into an exit code. The
 * class holds no state, so one shared instance serves every caller.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/sys_error.h"
#include "platform/child_keeper.h"

namespace platform {

namespace {

// The environment the child gets: the application's own, minus the removed
// names and the names set anew, then the set ones in order (a later entry of
// one name replacing an earlier one).
std::vector<std::string> child_environment(const ChildSpec& spec) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto dropped = [&](std::string_view name) {
    for (const std::string& r : spec.env_remove)
      if (r == name) return true;
    for (const auto& [set_name, value] : spec.env_set)
      if (set_name == name) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = ::environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (!dropped(name_of(entry))) env.emplace_back(entry);
  }
  // Only the last entry of a name survives: A=1, B=2, A=3 gives B=2, A=3. A name that is both
  // removed and set ends up set.
  for (std::size_t i = 0; i < spec.env_set.size(); ++i) {
    bool replaced_later = false;
    for (std::size_t j = i + 1; j < spec.env_set.size(); ++j)
      if (spec.env_set[j].first == spec.env_set[i].first) replaced_later = true;
    if (!replaced_later) env.push_back(spec.env_set[i].first + "=" + spec.env_set[i].second);
  }
  return env;
}

struct PipePair {
  platform::files::UniqueFd read_end;
  platform::files::UniqueFd write_end;
};

std::expected<PipePair, int> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(errno);
  return PipePair{platform::files::UniqueFd(fds[0]), platform::files::UniqueFd(fds[1])};
}

class RealChildProcesses final : public ChildProcesses {
 public:
  base::Result<StartedChild> start(const ChildSpec& spec) override {
    ignore_sigpipe();
    if (spec.program.empty()) return base::fail(base::system_error_text(ENOENT));

    std::vector<std::string> argv_text;
    argv_text.push_back(spec.program.string());
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    // The pointers are taken only after argv_text is complete, since a growing vector moves its
    // strings and would leave them dangling.
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = child_environment(spec);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The child's ends are kept until the spawn is done, then closed here.
    std::array<std::optional<PipePair>, 3> pipes;
    const std::array<ChildStream, 3> modes{spec.stdin_mode, spec.stdout_mode, spec.stderr_mode};
    for (int stream = 0; stream < 3; ++stream) {
      if (modes[stream] != ChildStream::pipe) continue;
      auto made = make_pipe();
      if (!made) return base::fail(base::system_error_text(made.error()));
      pipes[stream] = std::move(*made);
    }

    // The program's streams and signal handling are set by its keeper; what
    // is left for the spawn is the working folder.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string working_dir;
    if (spec.working_dir) {
      working_dir = spec.working_dir->string();
      posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    }

    KeptProgram kept;
    kept.path = argv[0];
    kept.argv = argv.data();
    kept.envp = envp.data();
    for (int stream = 0; stream < 3; ++stream) {
      if (modes[stream] != ChildStream::pipe) continue;
      kept.streams[stream] = stream == 0 ? pipes[stream]->read_end.get() : pipes[stream]->write_end.get();
    }
    kept.actions = &actions;
    auto pid = start_kept(kept);
    posix_spawn_file_actions_destroy(&actions);
    if (!pid) return std::unexpected(pid.error());

    // The child's ends stay behind in pipes and close on return; an output end left open here
    // would keep a reader from ever seeing the end.
    StartedChild child;
    child.pid = *pid;
    if (pipes[0]) child.stdin_pipe = std::move(pipes[0]->write_end);
    if (pipes[1]) child.stdout_pipe = std::move(pipes[1]->read_end);
    if (pipes[2]) child.stderr_pipe = std::move(pipes[2]->read_end);
    return child;
  }

  // SIGTERM lets the keeper kill the descendants; SIGKILL would end the keeper before it could.
  // The child still has to be reaped.
  void kill(int pid) override { end_kept(pid); }

  std::optional<int> wait(int pid) override {
    // waitpid takes 0 and -1 as sets of children, so such an id could reap a child that belongs to
    // other code.
    if (pid < 2) return std::nullopt;
    int status = 0;
    for (;;) {
      pid_t got = ::waitpid(pid, &status, 0);
      if (got == pid) return status;
      if (got < 0 && errno == EINTR) continue;
      return std::nullopt;
    }
  }

  std::optional<int> try_wait(int pid) override {
    if (pid < 2) return std::nullopt;
    int status = 0;
    // waitpid gives 0 while the child runs, which is answered like a failure.
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    return std::nullopt;
  }
};

}  // namespace

ChildProcesses& real_child_processes() {
  static RealChildProcesses processes;
  return processes;
}

void terminate_group(int pid) {
  if (pid > 1) ::kill(-pid, SIGTERM);
}

// Descendants are not reached, so a keeper ended this way would leave its run behind.
void kill_process(int pid) {
  if (pid > 1) ::kill(pid, SIGKILL);
}

void ignore_sigpipe() {
  static std::once_flag once;
  // Done once, so a SIGPIPE handler installed later is not overwritten by the next start.
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// A write may take only part: of 10 bytes with 4 taken, the next round offers the other 6. On an
// error the caller does not learn how many bytes went out.
std::expected<void, platform::files::Errno> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::size_t, platform::files::Errno> read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// On a pipe this returns only when every write end is closed or a read fails.
ReadAll read_all(int fd) {
  ReadAll result;
  std::array<char, 16384> buffer{};
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      result.bytes.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    result.error = errno;
    break;
  }
  return result;
}

// The status is the raw waitpid value: on Linux exit code 3 arrives as 768, and death by SIGKILL
// as 9, which gives none.
std::optional<int> exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return std::nullopt;
}

}  // namespace platform
