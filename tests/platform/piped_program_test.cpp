// Helper programs whose output is read: both streams at once, exit codes,
// programs that cannot start, and a group kill that reaches the program's
// own children.
#include "platform/piped_program.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PipedProgram, ReadsBothStreamsFullyAndTheExitCode) {
  // More than a pipe holds on each stream: reading one after the other
  // would stall.
  auto run = platform::run_program(
      {"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; exit 7"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_status, 7);
  EXPECT_EQ(run->out, std::string(300000, 'o'));
  EXPECT_EQ(run->err, std::string(300000, 'e'));

  auto signalled = platform::run_program({"/bin/sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(signalled);
  EXPECT_EQ(signalled->exit_status, -1);

  EXPECT_FALSE(platform::run_program({"/nonexistent/program"}));
  EXPECT_FALSE(platform::run_program({"velkin-no-such-program-on-path"}));
  EXPECT_FALSE(platform::run_program({}));
}

TEST(PipedProgram, AGroupKillEndsTheProgramAndItsChildren) {
  auto child = platform::PipedChild::start({"/bin/sh", "-c", "echo ready; sleep 60 & wait"});
  ASSERT_TRUE(child) << child.error();
  std::thread reader([&] { (void)child->read_out_to_end(); });
  // The reader ends only once every holder of the pipe (the background
  // sleep too) is gone.
  platform::kill_program_group(child->pid());
  reader.join();
  EXPECT_EQ(child->wait(), -1);
  EXPECT_EQ(child->wait(), -1);  // collected once
}

}  // namespace
