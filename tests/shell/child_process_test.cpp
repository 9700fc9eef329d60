// Stopping a supervised child: the termination request to its group, the
// grace polls, the forced kill of one that ignores it (with its standard
// input closed before the final wait), the empty and poisoned slots, and a
// real child that leads a group with a grandchild.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/child_process.h"
#include "support/temp_dir.h"

// POSIX asks a program to declare this variable itself. The real-child test hands it to
// posix_spawn, so the shell gets this process's environment and can find sleep through PATH.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Records each call; the child exits when polled for the `exits_on_poll`-th
// time (0: never).
class Control final : public shell::ChildProcessControl {
 public:
  // Without `real` the answers are scripted and no process is touched. With it, each call is
  // recorded and then passed on, so the same order checks work on a live child. The pointer is
  // borrowed and must outlive this object.
  explicit Control(int exits_on_poll = 0, shell::ChildProcessControl* real = nullptr)
      : exits_on_poll_(exits_on_poll), real_(real) {}

  std::vector<std::string> calls;
  // Borrowed: the test that sets it also closes it. A negative value turns the check off.
  int stdin_read_end = -1;  // checked for end of file at the final wait

  void terminate_group(int pid) override {
    calls.push_back("term -" + std::to_string(pid));
    if (real_) real_->terminate_group(pid);
  }
  std::optional<int> try_collect(int pid) override {
    calls.push_back("poll");
    if (real_) return real_->try_collect(pid);
    // Counted before the comparison, so 3 gives nothing twice and status 0 on the third poll. The
    // count is at least 1 here, which is why 0 never matches.
    if (++polls_ == exits_on_poll_) return 0;
    return std::nullopt;
  }
  void kill(int pid) override {
    calls.push_back("kill " + std::to_string(pid));
    if (real_) real_->kill(pid);
  }
  std::optional<int> collect(int pid) override {
    char byte;
    // read returns 0 only once no write end is open. While one is still open, the test's
    // non-blocking pipe gives -1 instead, so the recorded text shows whether the input was closed
    // before this call.
    bool input_closed = stdin_read_end >= 0 && ::read(stdin_read_end, &byte, 1) == 0;
    calls.push_back(input_closed ? "collect (input closed)" : "collect");
    if (real_) return real_->collect(pid);
    return SIGKILL;
  }
  void sleep(std::chrono::milliseconds duration) override {
    calls.push_back("sleep " + std::to_string(duration.count()));
    // Scripted runs return at once, so twenty waits of 100 ms cost the test no time.
    if (real_) real_->sleep(duration);
  }

 private:
  int exits_on_poll_;
  int polls_ = 0;
  shell::ChildProcessControl* real_;
};

std::vector<std::string> repeat(std::vector<std::string> block, int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), block.begin(), block.end());
  return out;
}

// A status marks a child that has already been collected; its pipes stay unset unless the test
// fills them in.
shell::SupervisedChild child(int pid, std::optional<int> status = std::nullopt) {
  shell::SupervisedChild c;
  c.pid = pid;
  c.status = status;
  return c;
}

void fill(shell::SupervisorInner& inner, shell::SupervisedChild child) {
  auto slot = inner.child.lock();
  // A failed ASSERT returns from this helper only, not from the test that called it. The lock is
  // released on return, so the stop that follows can take it.
  ASSERT_TRUE(slot);
  **slot = std::move(child);
}

// The file's text; empty when it cannot be read.
std::string read_or_empty(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A poisoned lock also gives false, so true means both that the slot can be locked and that it
// holds no child.
bool slot_empty(shell::SupervisorInner& inner) {
  auto slot = inner.child.lock();
  return slot && !(**slot).has_value();
}

TEST(StopChildProcess, AChildThatExitsOnTheRequestIsCollectedWithoutAKill) {
  shell::SupervisorInner inner;
  fill(inner, child(1234));
  Control control(3);
  shell::stop_child_process(inner, control);
  // The first poll comes before any sleep, so a child that exits at once costs no wait; three
  // polls mean two sleeps.
  EXPECT_EQ(control.calls, (std::vector<std::string>{"term -1234", "poll", "sleep 100", "poll", "sleep 100", "poll"}));
  EXPECT_TRUE(inner.stop.load());
  EXPECT_TRUE(slot_empty(inner));
}

TEST(StopChildProcess, AChildThatIgnoresItIsKilledAfterTwentyPollsWithItsInputClosedFirst) {
  int in[2];
  // Non-blocking, so that an input left open makes the expected text differ instead of hanging the
  // read in collect.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC | O_NONBLOCK), 0);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
  shell::SupervisorInner inner;
  shell::SupervisedChild piped = child(77);
  // The slot takes over the input's write end and the output's read end. The test keeps the
  // opposite ends and closes those itself.
  piped.stdin_pipe = platform::files::UniqueFd(in[1]);
  piped.stdout_pipe = platform::files::UniqueFd(out[0]);
  fill(inner, std::move(piped));
  Control control;
  control.stdin_read_end = in[0];
  shell::stop_child_process(inner, control);

  std::vector<std::string> expected{"term -77"};
  // Each poll is followed by a sleep, the last one too: 20 times 100 ms gives the child two
  // seconds before the kill.
  auto polls = repeat({"poll", "sleep 100"}, 20);
  expected.insert(expected.end(), polls.begin(), polls.end());
  expected.insert(expected.end(), {"kill 77", "collect (input closed)"});
  EXPECT_EQ(control.calls, expected);
  EXPECT_TRUE(slot_empty(inner));
  // F_GETFD fails on a descriptor that is not open. The check works because nothing after the stop
  // opens a new one that could take the same number.
  EXPECT_EQ(::fcntl(out[0], F_GETFD), -1) << "the output pipe's end should be closed";
  ::close(in[0]);
  ::close(out[1]);
}

TEST(StopChildProcess, ACollectedChildOrAnEmptySlotNeedsNoSignal) {
  shell::SupervisorInner collected;
  // Once a child is collected, the system may give its pid to another process, so a signal sent
  // here could reach a stranger.
  fill(collected, child(5, 0));
  Control control;
  shell::stop_child_process(collected, control);
  EXPECT_TRUE(control.calls.empty());
  EXPECT_TRUE(slot_empty(collected));

  shell::SupervisorInner empty;
  shell::stop_child_process(empty, control);
  shell::stop_child_process(empty, control);
  EXPECT_TRUE(control.calls.empty());
  EXPECT_TRUE(empty.stop.load());
}

TEST(StopChildProcess, APoisonedSlotIsLeftAlone) {
  shell::SupervisorInner inner;
  fill(inner, child(9));
  try {
    // The guard has to be alive when the exception is thrown: its destruction during unwinding is
    // what poisons the lock.
    auto slot = inner.child.lock();
    throw std::runtime_error("supervisor failed");
  } catch (const std::runtime_error&) {
  }
  Control control;
  shell::stop_child_process(inner, control);
  EXPECT_TRUE(control.calls.empty());
  EXPECT_TRUE(inner.stop.load());
}

TEST(StopChildProcess, ARealChildAndWhatItStartedEndOnTheRequest) {
  // A shell that leads its own group and waits for a sleeping grandchild.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 means the child's own pid becomes its group id, which lets a signal to the group reach
  // the grandchild as well. The attribute counts only with the flag set below.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  testing_support::TempDir dir;
  // `wait` keeps the shell alive as group leader, and `$!` is the pid of the background sleep.
  // Thirty seconds bounds how long that sleep can linger if the test fails.
  std::string script = "sleep 30 & echo $! > '" + (dir / "grandchild").string() + "'; wait";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv), environ), 0);
  posix_spawnattr_destroy(&attributes);
  int grandchild = 0;
  for (int i = 0; i < 250 && grandchild == 0; ++i) {
    std::this_thread::sleep_for(20ms);
    std::string text = read_or_empty(dir / "grandchild");
    // echo ends the number with a newline, so waiting for it keeps a partly written pid from being
    // taken as the whole one. The loop gives up after 250 times 20 ms, five seconds.
    if (!text.empty() && text.back() == '\n') grandchild = std::stoi(text);
  }
  ASSERT_GT(grandchild, 0);

  shell::SupervisorInner inner;
  fill(inner, child(pid));
  Control control(0, &shell::real_child_process_control());
  auto started = std::chrono::steady_clock::now();
  shell::stop_child_process(inner, control);
  // Less than the two seconds that twenty polls take, so passing means that the request itself
  // ended the child.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_TRUE(std::find(control.calls.begin(), control.calls.end(), "kill " + std::to_string(pid)) ==
              control.calls.end());
  EXPECT_TRUE(slot_empty(inner));
  // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still counts as
  // existing, so -1 shows that the child was reaped and did not merely exit.
  EXPECT_EQ(::kill(pid, 0), -1) << "the child was collected";
  // Ended: gone, or a zombie its new parent has not collected yet.
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    std::string stat = read_or_empty("/proc/" + std::to_string(grandchild) + "/stat");
    // The state letter follows the command name in parentheses: in "123 (sleep) Z 1" the match is
    // at the closing parenthesis, and two characters on is the Z.
    auto state = stat.find(") ");
    ended = stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
    if (!ended) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(ended) << "the grandchild should have ended with its group";
}

}  // namespace
