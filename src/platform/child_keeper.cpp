#include "platform/child_keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/sys_error.h"
#include "platform/spawn_own_group.h"

namespace platform {

namespace {

// Everything below runs in the keeper, a fork of a process with other
// threads: system calls only, on the stack, and never a return into the
// application's code (_exit ends every path).

// How long the keeper keeps trying to end descendants that do not die (a
// set-user-ID program cannot be signalled) before it exits without them.
constexpr long kKeeperGiveUpSeconds = 5;

sigset_t keeper_watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

void keeper_write_report(int fd, int error) {
  const char* bytes = reinterpret_cast<const char*>(&error);
  std::size_t left = sizeof error;
  while (left > 0) {
    ssize_t n = ::write(fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
}

[[noreturn]] void keeper_fail(int report_fd, int error) {
  keeper_write_report(report_fd, error);
  ::_exit(127);
}

void keeper_close_from(int first) {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
  struct rlimit limit {};
  rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd) ::close(static_cast<int>(fd));
}

// The parent process id in /proc/<pid>/stat, or -1.
pid_t keeper_parent_of(int proc_dir, const char* pid_name) {
  char path[64];
  std::size_t len = 0;
  for (const char* c = pid_name; *c != '\0' && len < sizeof path - 6; ++c) path[len++] = *c;
  for (const char* c = "/stat"; *c != '\0'; ++c) path[len++] = *c;
  path[len] = '\0';
  int fd = ::openat(proc_dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return -1;
  // "pid (name) state ppid ...": the name may hold anything, so the last
  // ")" ends it.
  ssize_t close_paren = -1;
  for (ssize_t i = 0; i < n; ++i)
    if (text[i] == ')') close_paren = i;
  ssize_t i = close_paren + 3;  // past ") " and the state letter
  if (close_paren < 0 || i >= n || text[i] != ' ') return -1;
  pid_t ppid = 0;
  for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i) ppid = ppid * 10 + (text[i] - '0');
  return ppid;
}

// SIGKILL to every process whose parent is the keeper; answers how many were
// signalled. Only the keeper reaps its children, so none of these ids can
// have been reused between the reading and the kill.
int keeper_kill_children() {
  int proc_dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_dir < 0) return 0;
  const pid_t self = ::getpid();
  int signalled = 0;
  alignas(dirent64) char buffer[4096];
  for (;;) {
    ssize_t n = ::getdents64(proc_dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      pid_t pid = 0;
      bool digits = entry->d_name[0] != '\0';
      for (const char* c = entry->d_name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') digits = false;
        else pid = pid * 10 + (*c - '0');
      }
      if (!digits || pid < 2) continue;
      if (keeper_parent_of(proc_dir, entry->d_name) == self && ::kill(pid, SIGKILL) == 0) ++signalled;
    }
  }
  ::close(proc_dir);
  return signalled;
}

// Reaps every child that has ended, keeping the program's status; answers
// whether any child is left.
bool keeper_reap(pid_t program, std::optional<int>& program_status) {
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(-1, &status, WNOHANG);
    if (got > 0) {
      if (got == program) program_status = status;
      continue;
    }
    if (got == 0) return true;
    if (errno == EINTR) continue;
    return false;
  }
}

long keeper_seconds_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

// Exits with the program's wait status: its exit code, or death by its
// signal (without a core file); death by SIGKILL when it is not known.
[[noreturn]] void keeper_exit_as(const std::optional<int>& status) {
  if (status && WIFEXITED(*status)) ::_exit(WEXITSTATUS(*status));
  const int sig = status && WIFSIGNALED(*status) ? WTERMSIG(*status) : SIGKILL;
  struct rlimit no_core {};
  ::setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(sig, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), sig);
  ::_exit(128 + sig);
}

[[noreturn]] void keep(const KeptProgram& program, const posix_spawnattr_t& attributes, int report_fd) {
  ::setpgid(0, 0);
  // The application's signal handlers mean nothing here; the signals that
  // end or inform the keeper are taken with sigwaitinfo.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
  const sigset_t watched = keeper_watched_signals();
  ::sigprocmask(SIG_SETMASK, &watched, nullptr);

  // The program's streams onto 0-2 and the report onto 3 (closed when the
  // program is executed); every other descriptor of the application closed.
  int report = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 4);
  if (report < 0) ::_exit(127);
  int moved[3];
  for (int stream = 0; stream < 3; ++stream) {
    int source = program.streams[stream];
    if (source < 0) {
      source = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (source < 0) keeper_fail(report, errno);
    }
    moved[stream] = ::fcntl(source, F_DUPFD_CLOEXEC, 4);
    if (moved[stream] < 0) keeper_fail(report, errno);
  }
  for (int stream = 0; stream < 3; ++stream)
    if (::dup2(moved[stream], stream) < 0) keeper_fail(report, errno);
  if (::dup3(report, 3, O_CLOEXEC) < 0) keeper_fail(report, errno);
  report = 3;
  keeper_close_from(4);

  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) keeper_fail(report, errno);
  pid_t child = 0;
  int error = ::posix_spawn(&child, program.path, program.actions, &attributes, program.argv, program.envp);
  keeper_write_report(report, error);
  // The keeper holds none of the program's pipe ends: their end is the
  // program's (and its descendants') alone.
  keeper_close_from(0);
  if (error != 0) ::_exit(127);

  std::optional<int> program_status;
  bool asked_to_end = false;
  while (!program_status && !asked_to_end) {
    siginfo_t info;
    int sig = ::sigwaitinfo(&watched, &info);
    if (sig == SIGCHLD) {
      keeper_reap(child, program_status);
    } else if (sig > 0) {
      asked_to_end = true;
    }
  }

  // The run is over: nothing it started may outlive it. A killed child's own
  // children come to the keeper in turn, so rounds go on until none is left.
  sigset_t child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  const long give_up_at = keeper_seconds_now() + kKeeperGiveUpSeconds;
  while (keeper_reap(child, program_status)) {
    int signalled = keeper_kill_children();
    struct timespec pause {0, signalled > 0 ? 100'000'000L : 10'000'000L};
    ::sigtimedwait(&child_ended, nullptr, &pause);
    if (keeper_seconds_now() > give_up_at) break;
  }
  keeper_exit_as(program_status);
}

}  // namespace

base::Result<int> start_kept(const KeptProgram& program) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return base::fail(base::system_error_text(errno));
  // Built before the fork: between fork and exec the keeper makes system
  // calls only.
  posix_spawnattr_t attributes;
  init_clean_signal_attributes(attributes);
  pid_t pid = ::fork();
  if (pid == 0) keep(program, attributes, report[1]);
  const int fork_error = errno;
  posix_spawnattr_destroy(&attributes);
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return base::fail(base::system_error_text(fork_error));
  }
  ::close(report[1]);
  // Also set by the keeper itself; whichever comes first, the group exists
  // before anyone signals it.
  ::setpgid(pid, pid);

  int error = 0;
  std::size_t got = 0;
  char* bytes = reinterpret_cast<char*>(&error);
  while (got < sizeof error) {
    ssize_t n = ::read(report[0], bytes + got, sizeof error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(report[0]);
  // A keeper that ended without a word failed before it could start anything.
  if (got != sizeof error) error = ECHILD;
  if (error != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return base::fail(base::system_error_text(error));
  }
  return static_cast<int>(pid);
}

void end_kept(int pid) {
  if (pid < 2) return;
  ::kill(pid, SIGTERM);
}

}  // namespace platform
