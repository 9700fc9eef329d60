// Agent children run under a request id: output and error drained together,
// the watchdog's deadline, cancel by id, a run replaced under a reused id,
// and no child left unreaped.
#include "agents/run_registered.h"

#include "platform/child_process_fake.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The script is one argument after -c, so its pipes and redirections are the shell's work. Scripts
// meant to be killed say "exec sleep": sleep then takes over the shell's own pid, and no second
// process survives the kill holding the output pipes open.
platform::ChildSpec sh_command(std::string script) {
  platform::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

// True when `pid` is no longer a child of this process waiting to be reaped.
bool was_reaped(int pid) {
  int status = 0;
  // With WNOHANG, waitpid gives 0 for a child still running and the pid for one that has ended but
  // was not collected. Only -1 with ECHILD means that the child was already waited for. Calling
  // this on an unreaped child reaps it, so ask once and only after the run has returned.
  return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Waits (briefly polling) until a child is registered under `id`.
agents::Running wait_registered(agents::RunningChildren& running, const std::string& id,
                                  std::uint64_t not_serial = 0) {
  // 2000 tries with a 1 ms pause give a child at least two seconds to appear.
  for (int i = 0; i < 2000; ++i) {
    auto entry = running.find(id);
    // Serials start at 1, so the default not_serial of 0 accepts any drawn one. Passing the serial
    // of a known run skips that run and waits for its successor.
    if (entry && entry->serial != not_serial) return *entry;
    std::this_thread::sleep_for(1ms);
  }
  // ADD_FAILURE marks the test failed but does not leave it, as a fatal assertion cannot be used
  // in a function returning a value. The caller goes on with a default entry.
  ADD_FAILURE() << "nothing registered under " << id;
  return {};
}

TEST(RunRegisteredTest, QuickChildGivesOutputErrorAndLeavesTheMap) {
  auto running = std::make_shared<agents::RunningChildren>();
  // cat ends only at end of file, so this finishes early only if the child's input is closed after
  // the prompt has been written.
  auto out = agents::run_registered(running, "r1", sh_command("cat; echo warn >&2"), "prompt text", 60s);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_text, "prompt text");
  EXPECT_EQ(out->stderr_text, "warn\n");
  EXPECT_TRUE(out->success);
  EXPECT_FALSE(running->find("r1"));
}

TEST(RunRegisteredTest, ExitStatusInputModeAndEncodingShapeTheOutput) {
  auto running = std::make_shared<agents::RunningChildren>();
  // Without input bytes standard input is /dev/null: the child reads nothing.
  auto no_input = agents::run_registered(running, "r", sh_command("wc -c | tr -d ' '; exit 2"), std::nullopt, 60s);
  ASSERT_TRUE(no_input);
  EXPECT_EQ(no_input->stdout_text, "0\n");
  // A non-zero exit is still a value, with success false. The error side of the result is for runs
  // that never started.
  EXPECT_FALSE(no_input->success);

  // The shell's printf turns \377 into byte 0xFF, which can't occur in UTF-8. Standard output is
  // then given as empty, the readable "ok" included, while standard error and the success flag are
  // unaffected.
  auto not_utf8 = agents::run_registered(running, "r", sh_command("printf 'ok\\377'; printf 'fine' >&2"), "", 60s);
  ASSERT_TRUE(not_utf8);
  EXPECT_EQ(not_utf8->stdout_text, "");
  EXPECT_EQ(not_utf8->stderr_text, "fine");
  EXPECT_TRUE(not_utf8->success);

  // Much output on both pipes at once never stalls the run.
  auto big = agents::run_registered(
      running, "r", sh_command("head -c 300000 /dev/zero | tr '\\0' a >&2; head -c 300000 /dev/zero | tr '\\0' b"),
      std::nullopt, 60s);
  // The script fills standard error before it writes to standard output, and 300000 bytes are more
  // than a pipe holds by default on Linux. A reader that emptied standard output first would wait
  // for a child that is itself blocked on the other pipe.
  ASSERT_TRUE(big);
  EXPECT_EQ(big->stdout_text.size(), 300000u);
  EXPECT_EQ(big->stderr_text.size(), 300000u);
}

TEST(RunRegisteredTest, ProgramThatCannotStartRegistersNothing) {
  auto running = std::make_shared<agents::RunningChildren>();
  platform::ChildSpec missing;
  missing.program = "/nonexistent/claude";
  auto out = agents::run_registered(running, "r", missing, "x", 60s);
  ASSERT_FALSE(out);
  // The text after the prefix depends on the system, so only the prefix is compared.
  EXPECT_TRUE(out.error().starts_with("couldn't launch the CLI: ")) << out.error();
  EXPECT_FALSE(running->find("r"));
}

TEST(RunRegisteredTest, WatchdogKillsAtTheDeadlineKeepingEarlierOutput) {
  auto running = std::make_shared<agents::RunningChildren>();
  auto out = agents::run_registered(running, "slow", sh_command("echo partial; echo why >&2; exec sleep 300"),
                                      std::nullopt, 150ms);
  // A timeout is reported like a failed exit, not as an error, so the caller still gets what was
  // printed before the kill.
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->success);
  EXPECT_EQ(out->stdout_text, "partial\n");
  EXPECT_EQ(out->stderr_text, "why\n");
  EXPECT_FALSE(running->find("slow"));
}

TEST(RunRegisteredTest, ChildThatNeverReadsItsInputIsStillTimedOut) {
  auto running = std::make_shared<agents::RunningChildren>();
  // Far more than a pipe holds: the writer blocks until the kill.
  std::string input(4 << 20, 'p');
  auto out = agents::run_registered(running, "deaf", sh_command("exec sleep 300"), input, 150ms);
  // 4 << 20 is 4 MiB. Getting here at all shows that the blocked write doesn't keep the deadline
  // from being enforced or the run from returning.
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->success);
}

TEST(RunRegisteredTest, ChildThatExitsWithoutReadingIsAnOrdinaryRun) {
  auto running = std::make_shared<agents::RunningChildren>();
  std::string input(4 << 20, 'p');
  // The shell exits with most of the 4 MiB unwritten, so the writer meets a pipe without a reader.
  // That broken pipe must neither end the test process by SIGPIPE nor turn the run into a failure.
  auto out = agents::run_registered(running, "early", sh_command("echo done"), input, 60s);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "done\n");
  EXPECT_TRUE(out->success);
}

TEST(RunRegisteredTest, CancelByRequestIdKillsOnlyThatRunAndIsHarmlessOtherwise) {
  auto running = std::make_shared<agents::RunningChildren>();
  // An id with no entry is ignored.
  agents::cancel_run(*running, "nothing-here");
  // run_registered blocks until its child is over, so each run needs a thread of its own while
  // this one cancels.
  auto first = std::async(std::launch::async, [&] {
    return agents::run_registered(running, "a", sh_command("exec sleep 300"), "", 60s);
  });
  auto other = std::async(std::launch::async, [&] {
    return agents::run_registered(running, "b", sh_command("sleep 0.3; echo lived"), "", 60s);
  });
  // Cancelling before the child is registered would find nothing to kill, and the run would last
  // until its 60 s deadline. The pid is kept now because the entry is gone once the run ends.
  agents::Running entry = wait_registered(*running, "a");
  wait_registered(*running, "b");
  agents::cancel_run(*running, "a");
  // The second cancel may find the entry still there or already removed, depending on timing. Both
  // must be harmless.
  agents::cancel_run(*running, "a");
  auto out = first.get();
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->success);
  // Checked after get(), since the child is sure to be collected only once its run has returned.
  EXPECT_TRUE(was_reaped(entry.pid));
  auto lived = other.get();
  ASSERT_TRUE(lived);
  EXPECT_TRUE(lived->success);
  EXPECT_EQ(lived->stdout_text, "lived\n");
}

TEST(RunRegisteredTest, ReplacedRunIsKilledReapedAndReportsFailure) {
  auto running = std::make_shared<agents::RunningChildren>();
  auto first = std::async(std::launch::async, [&] {
    return agents::run_registered(running, "same", sh_command("exec sleep 300"), "", 60s);
  });
  // Seeing the first entry before starting the second run settles which of the two is replaced.
  agents::Running first_entry = wait_registered(*running, "same");
  auto second = std::async(std::launch::async, [&] {
    // read needs the newline in "go\n" to succeed. The echoed word proves that the second child
    // got its own input.
    return agents::run_registered(running, "same", sh_command("read line; echo \"second $line\""), "go\n", 60s);
  });
  // The first child would sleep for 300 s, so this returns early only because registering the
  // second run under the same id killed it.
  auto first_out = first.get();
  ASSERT_TRUE(first_out);
  EXPECT_FALSE(first_out->success);
  EXPECT_TRUE(was_reaped(first_entry.pid));
  auto second_out = second.get();
  ASSERT_TRUE(second_out);
  EXPECT_TRUE(second_out->success);
  EXPECT_EQ(second_out->stdout_text, "second go\n");
  EXPECT_FALSE(running->find("same"));
}

TEST(RunRegisteredTest, OldWatchdogNeverKillsALaterRunUnderTheSameId) {
  auto running = std::make_shared<agents::RunningChildren>();
  auto quick = agents::run_registered(running, "id", sh_command("true"), std::nullopt, 100ms);
  // The run ends at once, well before its 100 ms deadline. The next one sleeps 400 ms, so that
  // deadline falls in the middle of it; a kill going by id alone would hit the wrong child.
  ASSERT_TRUE(quick && quick->success);
  // The first watchdog wakes while this run is registered under the same id.
  auto later = agents::run_registered(running, "id", sh_command("sleep 0.4; echo safe"), std::nullopt, 60s);
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->success);
  EXPECT_EQ(later->stdout_text, "safe\n");
}

TEST(RunningChildrenTest, SerialsGrowAndFinishedEntriesAreNeverKilled) {
  auto a = agents::draw_run_serial();
  auto b = agents::draw_run_serial();
  EXPECT_GE(a, 1u);
  EXPECT_GT(b, a);

  // The fake records kills instead of sending signals, so the made-up pid 123 can't touch a real
  // process.
  auto fake = std::make_shared<platform::FakeChildProcesses>();
  agents::RunningChildren running(fake);
  running.insert("x", agents::Running{.pid = 123, .exit_status = std::nullopt, .serial = 7});
  // The entry holds serial 7, so a kill meant for run 8 is refused although the id matches.
  EXPECT_FALSE(running.kill("x", 8));
  running.mark_finished("x", 7, 0);
  // Without a serial the id alone would match, but the entry now has an exit status. A finished
  // child's pid may already belong to another process, so it must not be signalled.
  EXPECT_FALSE(running.kill("x"));
  // A take with the wrong serial also leaves the entry in place, as the next take shows.
  EXPECT_FALSE(running.take("x", 8));
  EXPECT_TRUE(running.take("x", 7));
  EXPECT_TRUE(fake->kills().empty());
}

}  // namespace
