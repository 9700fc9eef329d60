// Relaunching: the shell's argument vector with the program and its
// arguments as positional parameters, the two failure sentences, and the
// script itself run by the real /bin/sh, which must wait for the old process
// and then start the launch command with its arguments untouched.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/spawn_detached.h"
#include "shell/fake_desktop.h"
#include "shell/relaunch.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Replaces the process functions that relaunching uses with ones the test controls. The callbacks
// capture this and read the fields when called, so a test may change a field after construction,
// but a copied or moved object would leave them pointing at the old one.
struct Relaunch {
  shell::FakeDesktop desktop;
  std::vector<std::string> arguments{"/opt/My Apps/velkin"};
  base::Result<std::filesystem::path> executable = std::filesystem::path("/opt/My Apps/velkin");
  std::optional<std::string> spawn_failure;
  std::vector<std::vector<std::string>> spawned;

  Relaunch() {
    desktop.states().add(std::make_shared<shell::RelaunchProcess>(shell::RelaunchProcess{
        .executable = [this] { return executable; },
        .arguments = [this] { return arguments; },
        .pid = [] { return std::int64_t{31337}; },
        .spawn = [this](const std::vector<std::string>& argv) -> base::Status {
          // A refused spawn returns before recording, so spawned lists only launches that
          // succeeded.
          if (spawn_failure) return base::fail(*spawn_failure);
          spawned.push_back(argv);
          return {};
        },
    }));
  }
};

// The shell takes "velkin-relaunch" as $0 and 31337 as $1. After the script's shift, "$@" is just
// the program and its arguments, which therefore never become part of the script text.
TEST(Relaunch, StartsTheScriptWithTheProgramAndItsArgumentsAsParametersThenExits) {
  EXPECT_EQ(shell::kRelaunchScript,
            R"(old_pid=$1; shift; while kill -0 "$old_pid" 2>/dev/null; do sleep 0.05; done; exec "$@")");
  EXPECT_EQ(shell::kRelaunchScript.size(), 87u);

  Relaunch none;
  ASSERT_TRUE(shell::relaunch_app(none.desktop));
  ASSERT_EQ(none.spawned.size(), 1u);
  EXPECT_EQ(none.spawned[0], (std::vector<std::string>{"/bin/sh", "-c", std::string(shell::kRelaunchScript),
                                                       "velkin-relaunch", "31337", "/opt/My Apps/velkin"}));
  EXPECT_EQ(none.desktop.requests(), std::vector<std::string>{"exit 0"});

  Relaunch two;
  // The first argument, "velkin", is replaced by the located executable path, while the later ones
  // pass through unchanged.
  two.arguments = {"velkin", "--profile", "a\"b; $(rm -rf ~)"};
  ASSERT_TRUE(shell::relaunch_app(two.desktop));
  ASSERT_EQ(two.spawned.size(), 1u);
  const auto& argv = two.spawned[0];
  // Skips the five leading entries: /bin/sh, -c, the script, its $0 and the process id.
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 5, argv.end()),
            (std::vector<std::string>{"/opt/My Apps/velkin", "--profile", "a\"b; $(rm -rf ~)"}));
}

// One case fails before the spawn and the other in it. Neither may request an exit, since no
// successor would be there to take over.
TEST(Relaunch, FailuresLeaveTheApplicationRunning) {
  Relaunch lost;
  lost.executable = base::fail("No such file or directory (os error 2)");
  EXPECT_EQ(shell::relaunch_app(lost.desktop),
            base::Status(base::fail("locate Velkin for relaunch: No such file or directory (os error 2)")));
  EXPECT_TRUE(lost.spawned.empty());

  Relaunch refused;
  refused.spawn_failure = "Resource temporarily unavailable (os error 11)";
  EXPECT_EQ(shell::relaunch_app(refused.desktop),
            base::Status(base::fail("relaunch Velkin: Resource temporarily unavailable (os error 11)")));
  for (const Relaunch* r : {&lost, &refused}) EXPECT_FALSE(r->desktop.exit_status());
}

TEST(Relaunch, TheScriptWaitsForTheOldProcessThenRunsTheLaunchCommandVerbatim) {
  testing_support::TempDir dir;
  std::filesystem::path out = dir / "it's \"started\"";
  // A shell that evaluated this text again would expand the variable and the substitutions and
  // drop the quotes, so only an untouched argument matches at the end.
  const std::string tricky = "$HOME `id` $(echo no) 'q' \"qq\" ; &";

  pid_t old = ::fork();
  ASSERT_GE(old, 0);
  // The child stands in for the old application and just sleeps until killed. It leaves through
  // _exit so that it cannot run the test program's exit handlers.
  if (old == 0) {
    ::pause();
    ::_exit(0);
  }
  auto shell_pid = platform::spawn_detached(
      shell::relaunch_shell_argv(old, {"/bin/sh", "-c", R"(printf %s "$1" > "$2")", "launched", tricky, out.string()}));
  ASSERT_TRUE(shell_pid) << shell_pid.error();

  // The script polls every 0.05 s, so 300 ms gives it about six chances to start too early.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(out)) << "started while the old process lives";
  ::kill(old, SIGKILL);
  ::waitpid(old, nullptr, 0);
  int status = -1;
  // The old process had to be reaped first: a killed but unreaped child still answers kill -0, and
  // the script would poll forever. Because exec keeps the process id, this status is that of the
  // launched command itself.
  ASSERT_EQ(::waitpid(*shell_pid, &status, 0), *shell_pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testing_support::read_file(out), tricky);
}

}  // namespace
