/*
 * Finds a tool in the folders of PATH and runs a program to its end, gathering both output streams
 * and the exit code. The two functions share no state. A program that exits with a nonzero code is
 * still a result; only a failed start is an error.
 */
#include "models/tool_run.h"

#include <thread>

#include "platform/environment.h"
#include "platform/path_ops.h"

namespace models {

namespace fs = std::filesystem;

std::optional<fs::path> find_on_path(std::string_view name) {
  const auto path = platform::process_getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    // Empty and relative entries are passed over: of ":bin:/usr/bin" only /usr/bin is tried.
    if (!folder.empty() && folder.front() == '/') {
      fs::path candidate = fs::path(folder) / name;
      std::error_code ec;
      auto status = platform::files::status(candidate, ec);
      if (!ec && status.type() == fs::file_type::regular &&
          (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
              fs::perms::none) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

base::Result<ToolOutput> run_tool(platform::ChildProcesses& processes, const fs::path& program,
                                  const std::vector<std::string>& args) {
  platform::ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.stdin_mode = platform::ChildStream::null;
  auto child = processes.start(spec);
  if (!child) return base::fail(std::move(child.error()));
  ToolOutput output;
  // Both streams at once: a tool that fills one pipe while we wait on the
  // other cannot stall.
  std::thread err_reader([&] { output.err = platform::read_all(child->stderr_pipe.get()).bytes; });
  output.out = platform::read_all(child->stdout_pipe.get()).bytes;
  // The thread writes output.err, so it must be joined before output is returned; the child is
  // reaped after both streams have ended.
  err_reader.join();
  auto status = processes.wait(child->pid);
  // A failed wait leaves the code empty too.
  output.exit_code = status ? platform::exit_code_of(*status) : std::nullopt;
  return output;
}

}  // namespace models
