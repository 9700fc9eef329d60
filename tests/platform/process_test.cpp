// The process's view of itself, and a detached start: the new program leads
// its own process group, reads and writes only /dev/null on its standard
// streams, and inherits no other open file nor an ignored signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "platform/current_process.h"
#include "platform/spawn_detached.h"
#include "support/temp_dir.h"

namespace {

TEST(CurrentProcess, NamesThisTestProgram) {
  auto executable = platform::current_executable();
  ASSERT_TRUE(executable) << executable.error();
  EXPECT_EQ(executable->filename(), "test_platform");
  auto arguments = platform::current_arguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(std::filesystem::path(arguments[0]).filename(), "test_platform");
}

TEST(SpawnDetached, StartsInItsOwnGroupWithNothingInherited) {
  testing_support::TempDir dir;
  int inherited = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(inherited, 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGUSR1, &ignore, &before);

  std::string fd = std::to_string(inherited);
  std::string script =
      "if [ -e /proc/$$/fd/" + fd +
      " ]; then f=open; else f=closed; fi; "
      "echo \"$f $(cut -d' ' -f5 /proc/$$/stat) $$ $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/2) "
      "$(grep SigIgn /proc/$$/status | tr -d '\\t')\" > \"$1\"";
  auto pid = platform::spawn_detached({"/bin/sh", "-c", script, "probe", (dir / "out").string()});
  ::sigaction(SIGUSR1, &before, nullptr);
  ::close(inherited);
  ASSERT_TRUE(pid) << pid.error();
  int status = -1;
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);

  std::istringstream out(dir.read("out"));
  std::string file, group, self, input, error, ignored;
  out >> file >> group >> self >> input >> error >> ignored;
  EXPECT_EQ(file, "closed");
  EXPECT_EQ(group, self);
  EXPECT_EQ(self, std::to_string(*pid));
  EXPECT_EQ(input, "/dev/null");
  EXPECT_EQ(error, "/dev/null");
  // SIGUSR1 is bit 10 of the ignored mask: the shell ignores nothing of ours.
  unsigned long long mask = std::stoull(ignored.substr(ignored.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGUSR1 - 1)), 0u);

  auto missing = platform::spawn_detached({"/nonexistent/program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
