// Children started with pipes: streams, environment, working folder, their
// own process group, clean signal handling, kills that reach what they started
// (also what left the group), nothing they started outliving them, and a write
// to an exited child that is an ordinary error.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/child_process_fake.h"
#include "support/process_gone.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using platform::ChildSpec;
using platform::ChildStream;

struct ChildOutcome {
  std::string out;
  std::string err;
  std::optional<int> status;
};

// Starts `script` under /bin/sh, writes `input` (when the input is a pipe),
// drains both outputs and reaps the child.
ChildOutcome run_sh_child(ChildSpec spec, const std::string& input = {}) {
  auto& processes = platform::real_child_processes();
  auto started = processes.start(spec);
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
  if (!started) return {};
  if (started->stdin_pipe) {
    (void)platform::write_all(started->stdin_pipe.get(), input);
    started->stdin_pipe = platform::files::UniqueFd();
  }
  std::string err;
  std::thread err_reader([&] {
    if (started->stderr_pipe) err = platform::read_all(started->stderr_pipe.get()).bytes;
  });
  ChildOutcome outcome;
  if (started->stdout_pipe) outcome.out = platform::read_all(started->stdout_pipe.get()).bytes;
  err_reader.join();
  outcome.err = err;
  outcome.status = processes.wait(started->pid);
  return outcome;
}

ChildSpec sh_spec(std::string script) {
  ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

TEST(ChildProcessTest, PipesCarryInputOutputErrorAndExitCode) {
  auto outcome = run_sh_child(sh_spec("cat; echo oops >&2; exit 3"), "hello\nworld");
  EXPECT_EQ(outcome.out, "hello\nworld");
  EXPECT_EQ(outcome.err, "oops\n");
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(platform::exit_code_of(*outcome.status), 3);
}

TEST(ChildProcessTest, NullInputReadsEndOfFileAndNullOutputsDiscard) {
  ChildSpec spec = sh_spec("wc -c; echo gone >&2");
  spec.stdin_mode = ChildStream::null;
  spec.stderr_mode = ChildStream::null;
  auto outcome = run_sh_child(spec);
  EXPECT_EQ(outcome.out.find_first_not_of(' '), outcome.out.find('0'));
  EXPECT_EQ(outcome.err, "");
}

TEST(ChildProcessTest, EnvironmentIsAdjustedAndWorkingFolderSet) {
  testing_support::ScopedEnv env;
  env.set("VELKIN_CHILD_KEEP", "kept");
  env.set("VELKIN_CHILD_DROP", "dropped");
  env.set("VELKIN_CHILD_OVER", "old");
  testing_support::TempDir dir;
  ChildSpec spec = sh_spec("printf '%s|%s|%s|%s|' \"$VELKIN_CHILD_KEEP\" \"${VELKIN_CHILD_DROP-unset}\" "
                           "\"$VELKIN_CHILD_OVER\" \"$VELKIN_CHILD_NEW\"; pwd -P");
  spec.env_set = {{"VELKIN_CHILD_OVER", "first"}, {"VELKIN_CHILD_NEW", "new"}, {"VELKIN_CHILD_OVER", "last"}};
  spec.env_remove = {"VELKIN_CHILD_DROP"};
  spec.working_dir = dir.path();
  auto outcome = run_sh_child(spec);
  EXPECT_EQ(outcome.out, "kept|unset|last|new|" + std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ChildProcessTest, OnlyTheThreeStreamsAreInherited) {
  auto outcome = run_sh_child(sh_spec("ls /proc/self/fd"));
  std::set<std::string> fds;
  std::string line;
  for (char c : outcome.out) {
    if (c == '\n') {
      fds.insert(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // ls holds one descriptor of its own (3) for the listing.
  for (const std::string& fd : fds) EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2" || fd == "3") << fd;
}

// Whatever the application blocks or ignores, and whatever its keeper blocks
// to wait for signals, the program starts with nothing blocked or ignored.
TEST(ChildProcessTest, ChildStartsWithNoSignalBlockedOrIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGUSR1, &ignore, &before);
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &usr2, &old_mask);
  // Not through a shell: it would clear its signal mask itself.
  ChildSpec spec;
  spec.program = "/bin/grep";
  spec.args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"};
  auto outcome = run_sh_child(spec);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGUSR1, &before, nullptr);
  std::istringstream lines(outcome.out);
  std::string blocked_label, blocked, ignored_label, ignored;
  lines >> blocked_label >> blocked >> ignored_label >> ignored;
  ASSERT_EQ(blocked_label + ignored_label, "SigBlk:SigIgn:") << outcome.out;
  EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u) << outcome.out;
  // The standard signals (1-31): the C library's spawn leaves its own
  // internal real-time signals ignored in every child it starts.
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7fffffffull, 0u) << outcome.out;
}

TEST(ChildProcessTest, MissingProgramOrWorkingFolderFailsWithTheSystemText) {
  ChildSpec missing;
  missing.program = "/nonexistent/velkin-agent";
  auto started = platform::real_child_processes().start(missing);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("os error"), std::string::npos) << started.error();

  ChildSpec bad_dir = sh_spec("true");
  bad_dir.working_dir = "/nonexistent/velkin-folder";
  EXPECT_FALSE(platform::real_child_processes().start(bad_dir));
}

TEST(ChildProcessTest, ChildLeadsItsOwnGroupAndKillReachesWhatItStarted) {
  auto& processes = platform::real_child_processes();
  auto started = processes.start(sh_spec("sleep 300 & echo $!; wait"));
  ASSERT_TRUE(started);
  EXPECT_EQ(::getpgid(started->pid), started->pid);
  // The grandchild's pid, then nothing until the kill ends the output.
  std::string first;
  char c = 0;
  while (::read(started->stdout_pipe.get(), &c, 1) == 1 && c != '\n') first += c;
  int grandchild = std::stoi(first);
  EXPECT_EQ(::getpgid(grandchild), started->pid);
  processes.kill(started->pid);
  auto status = processes.wait(started->pid);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);
  // The grandchild is gone or a zombie waiting for its new parent.
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string all;
    std::getline(stat, all);
    auto close = all.rfind(')');
    if (!stat || (close != std::string::npos && all.substr(close + 2, 1) == "Z")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the grandchild outlived the kill";
}

// Reads `fd` to its end; false when the end has not come within a minute
// (something still holds the other end open).
bool read_to_end_within_a_minute(int fd, std::string& out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

TEST(ChildProcessTest, NothingTheChildStartedOutlivesItWhateverGroupItMovedTo) {
  struct Case {
    const char* name;
    const char* setsid;  // "setsid" keeps the escapee the child's own; "setsid -f" orphans it
    bool killed;         // killed by the application, or exiting by itself
  };
  const Case cases[] = {
      {"new session, child killed", "setsid", true},
      {"orphaned in a new session, child killed", "setsid -f", true},
      {"new session, child exits", "setsid", false},
      {"orphaned in a new session, child exits", "setsid -f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string pid_file = (dir.path() / "escapee").string();
    // The escapee keeps the output open and says who it is once it has left
    // the child's group; the child passes that on, then waits or exits.
    const std::string script = std::string(c.setsid) + " sh -c 'echo $$ > " + pid_file + ".part && mv " + pid_file +
                               ".part " + pid_file + "; exec sleep 120' & while [ ! -s " + pid_file +
                               " ]; do sleep 0.01; done; cat " + pid_file + "; " +
                               (c.killed ? "exec sleep 120" : "exit 4");
    auto& processes = platform::real_child_processes();
    ChildSpec spec = sh_spec(script);
    spec.stdin_mode = ChildStream::null;
    auto started = processes.start(spec);
    ASSERT_TRUE(started);
    std::string first;
    char ch = 0;
    while (::read(started->stdout_pipe.get(), &ch, 1) == 1 && ch != '\n') first += ch;
    ASSERT_FALSE(first.empty());
    const int escapee = std::stoi(first);
    EXPECT_EQ(::getsid(escapee), escapee);
    if (c.killed) processes.kill(started->pid);

    std::string rest;
    EXPECT_TRUE(read_to_end_within_a_minute(started->stdout_pipe.get(), rest)) << "the escapee held the output";
    auto status = processes.wait(started->pid);
    ASSERT_TRUE(status);
    if (c.killed) {
      EXPECT_TRUE(WIFSIGNALED(*status));
      EXPECT_EQ(WTERMSIG(*status), SIGKILL);
    } else {
      EXPECT_EQ(platform::exit_code_of(*status), 4);
    }
    EXPECT_TRUE(testing_support::process_gone(escapee));
    if (!testing_support::process_gone(escapee)) ::kill(escapee, SIGKILL);
  }
}

TEST(ChildProcessTest, WriteToAnExitedChildIsAnOrdinaryError) {
  auto& processes = platform::real_child_processes();
  auto started = processes.start(sh_spec("exit 0"));
  ASSERT_TRUE(started);
  ASSERT_TRUE(processes.wait(started->pid));
  std::string big(1 << 20, 'x');
  auto written = platform::write_all(started->stdin_pipe.get(), big);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), EPIPE);
  // A second wait for a reaped child answers none instead of blocking.
  EXPECT_FALSE(processes.wait(started->pid));
  EXPECT_FALSE(processes.try_wait(started->pid));
}

TEST(ChildProcessTest, FakeRecordsStartsAndPlaysTheChild) {
  platform::FakeChildProcesses fake;
  fake.fail_next_start(ENOENT);
  ChildSpec spec = sh_spec("ignored");
  EXPECT_FALSE(fake.start(spec));
  auto started = fake.start(spec);
  ASSERT_TRUE(started);
  ASSERT_EQ(fake.starts().size(), 2u);
  ASSERT_TRUE(platform::write_all(started->stdin_pipe.get(), "ask"));
  started->stdin_pipe = platform::files::UniqueFd();
  fake.with_child(started->pid, [](auto& child) {
    EXPECT_EQ(platform::read_all(child.stdin_read.get()).bytes, "ask");
    (void)platform::write_all(child.stdout_write.get(), "answer");
  });
  fake.kill(started->pid);
  EXPECT_EQ(platform::read_all(started->stdout_pipe.get()).bytes, "answer");
  auto status = fake.wait(started->pid);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_TRUE(fake.reaped(started->pid));
  EXPECT_EQ(fake.kills(), std::vector<int>{started->pid});
}

}  // namespace
