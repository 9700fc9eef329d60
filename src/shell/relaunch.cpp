/*
 * Builds the argument vector for a detached /bin/sh and starts it before asking the desktop to
 * exit. relaunch_app takes its process functions from the desktop's state registry or falls back
 * to the real ones, then passes launch_command's result through relaunch_shell_argv. The exit
 * comes only after a successful spawn, so either failure returns with the application still
 * running.
 */
#include "shell/relaunch.h"

#include <unistd.h>

#include <fmt/format.h>

#include "platform/current_process.h"
#include "platform/spawn_detached.h"

namespace shell {

std::vector<std::string> launch_command(const std::filesystem::path& executable,
                                        std::span<const std::string> arguments) {
  std::vector<std::string> command{executable.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

std::vector<std::string> relaunch_shell_argv(std::int64_t old_pid, const std::vector<std::string>& launch) {
  // With old_pid 4120 and launch {"/opt/app", "--demo"}, the script reads 4120 as $1, and after
  // its shift "$@" is /opt/app --demo.
  std::vector<std::string> argv{"/bin/sh", "-c", std::string(kRelaunchScript), std::string(kRelaunchName),
                                std::to_string(old_pid)};
  argv.insert(argv.end(), launch.begin(), launch.end());
  return argv;
}

RelaunchProcess real_relaunch_process() {
  return RelaunchProcess{
      .executable = platform::current_executable,
      .arguments = platform::current_arguments,
      .pid = [] { return static_cast<std::int64_t>(platform::current_pid()); },
      .spawn = [](const std::vector<std::string>& argv) -> base::Status {
        auto started = platform::spawn_detached(argv);
        if (!started) return std::unexpected(std::move(started.error()));
        return {};
      },
  };
}

base::Status relaunch_app(Desktop& desktop) {
  auto registered = desktop.states().find<RelaunchProcess>();
  const RelaunchProcess process = registered ? *registered : real_relaunch_process();

  auto executable = process.executable();
  if (!executable) return base::fail(fmt::format("locate Velkin for relaunch: {}", executable.error()));
  std::vector<std::string> arguments = process.arguments();
  std::span<const std::string> after_program(arguments);
  // launch_command puts the executable first, so the old program path is dropped here. The check
  // is needed because subspan(1) on an empty span is undefined.
  if (!after_program.empty()) after_program = after_program.subspan(1);

  auto started = process.spawn(relaunch_shell_argv(process.pid(), launch_command(*executable, after_program)));
  if (!started) return base::fail(fmt::format("relaunch Velkin: {}", started.error()));
  desktop.exit(0);
  return {};
}

}  // namespace shell
