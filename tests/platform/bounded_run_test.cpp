// Short runs with a time limit: exit codes, captured output, kills at the
// limit, and a program that leaves something running behind it (also in a
// session of its own).
#include "platform/bounded_run.h"

#include <gtest/gtest.h>

#include "support/process_gone.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

base::Result<platform::BoundedRunResult> sh(const std::string& script, std::chrono::milliseconds limit = 10s) {
  platform::BoundedRunOptions options;
  options.capture_out = true;
  options.limit = limit;
  return platform::run_bounded("/bin/sh", {"-c", script}, options);
}

TEST(BoundedRun, ExitCodesAndOutput) {
  auto ok = sh("echo one; echo two >&2; echo three");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->exit_code, 0);
  EXPECT_FALSE(ok->timed_out);
  EXPECT_EQ(ok->out, "one\nthree\n");

  auto failed = sh("exit 7");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->exit_code, 7);

  auto signalled = sh("kill -TERM $$");
  ASSERT_TRUE(signalled);
  EXPECT_EQ(signalled->exit_code, std::nullopt);
  EXPECT_FALSE(signalled->timed_out);

  auto stdin_closed = sh("cat; echo done");
  ASSERT_TRUE(stdin_closed);
  EXPECT_EQ(stdin_closed->out, "done\n");

  EXPECT_FALSE(platform::run_bounded("/nonexistent/program", {}, {}));
}

TEST(BoundedRun, KilledAtTheLimitWithWhatItWrote) {
  auto hung = sh("echo partial; sleep 60", 200ms);
  ASSERT_TRUE(hung);
  EXPECT_TRUE(hung->timed_out);
  EXPECT_EQ(hung->exit_code, std::nullopt);
  EXPECT_EQ(hung->out, "partial\n");
}

TEST(BoundedRun, ALeftoverHoldingTheOutputDoesNotHoldTheCaller) {
  // The program exits at once; what it started keeps the output pipe open.
  auto ran = sh("sleep 30 & echo v2; exit 0", 20s);
  ASSERT_TRUE(ran);
  EXPECT_FALSE(ran->timed_out);
  EXPECT_EQ(ran->exit_code, 0);
  EXPECT_EQ(ran->out, "v2\n");
}

TEST(BoundedRun, ALeftoverInASessionOfItsOwnIsGoneWhenTheProgramEnds) {
  testing_support::TempDir dir;
  const std::string pid_file = (dir.path() / "leftover").string();
  auto ran = sh("setsid sh -c 'echo $$ > " + pid_file + ".part && mv " + pid_file + ".part " + pid_file +
                    "; exec sleep 120' & while [ ! -s " + pid_file + " ]; do sleep 0.01; done; echo v3",
                60s);
  ASSERT_TRUE(ran);
  EXPECT_FALSE(ran->timed_out);
  EXPECT_EQ(ran->exit_code, 0);
  EXPECT_EQ(ran->out, "v3\n");
  const int leftover = testing_support::pid_in_file(pid_file);
  ASSERT_GT(leftover, 1);
  EXPECT_TRUE(testing_support::process_gone(leftover));
  if (!testing_support::process_gone(leftover)) ::kill(leftover, SIGKILL);
}

TEST(BoundedRun, ErrorStreamAndWorkingFolderOnRequest) {
  platform::BoundedRunOptions options;
  options.capture_out = true;
  options.capture_err = true;
  options.working_dir = "/";
  // More error output than a pipe holds, so a reader of one stream only
  // would leave the program blocked on the other.
  auto ran = platform::run_bounded("/bin/sh", {"-c", "pwd; head -c 200000 /dev/zero | tr '\\0' e >&2; echo tail >&2"},
                                   options);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(ran->timed_out);
  EXPECT_EQ(ran->out, "/\n");
  EXPECT_EQ(ran->err.size(), 200'005u);
  EXPECT_TRUE(ran->err.ends_with("etail\n"));
}

}  // namespace
