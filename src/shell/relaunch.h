#pragma once
// Restarting the application: a small /bin/sh script waits until this
// process is gone and then starts the program again with the arguments it
// has now, and this process exits with status 0. Used after a successful
// save handshake (restart_after_flush), by demo mode, and by the vault
// operations that restart the application after their change.
//
// The program path and the arguments reach the script as its positional
// parameters ("$@"), never as part of its text, so no path or argument can
// be read as shell syntax.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/desktop.h"

namespace shell {

// Polls every 0.05 s whether the old process ($1) still exists, then
// replaces itself with the launch command (the rest of its parameters).
inline constexpr std::string_view kRelaunchScript =
    R"(old_pid=$1; shift; while kill -0 "$old_pid" 2>/dev/null; do sleep 0.05; done; exec "$@")";
// The script's zeroth parameter, its name in process lists.
inline constexpr std::string_view kRelaunchName = "velkin-relaunch";

// The command that starts the application again: the executable, then the
// process's arguments after its program path, in their order. (A Linux
// build has no application bundle to reopen as a whole.)
std::vector<std::string> launch_command(const std::filesystem::path& executable,
                                        std::span<const std::string> arguments);

// The relaunch shell's whole argument vector: "/bin/sh", "-c",
// kRelaunchScript, kRelaunchName, `old_pid` in decimal, then `launch`.
std::vector<std::string> relaunch_shell_argv(std::int64_t old_pid, const std::vector<std::string>& launch);

// What relaunch_app needs of the process. The real one reads /proc/self
// and starts the shell with platform::spawn_detached; a test registers its
// own in the desktop's state registry (relaunch_app looks there first), so
// nothing is started for real.
struct RelaunchProcess {
  // The running executable's path.
  std::function<base::Result<std::filesystem::path>()> executable;
  // The process's arguments, program path first.
  std::function<std::vector<std::string>()> arguments;
  std::function<std::int64_t()> pid;
  // Starts argv[0] with `argv`, detached; not waited for.
  std::function<base::Status(const std::vector<std::string>& argv)> spawn;
};

RelaunchProcess real_relaunch_process();

// Starts the relaunch shell, then asks the desktop to exit with status 0.
// Errors, the application then keeps running: "locate Velkin for relaunch:
// {}" when the executable cannot be found, "relaunch Velkin: {}" when the
// shell cannot be started (the reason in place of the braces). Any thread.
base::Status relaunch_app(Desktop& desktop);

}  // namespace shell
