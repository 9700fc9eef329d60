#pragma once
// Running the outside tools of the model store (systemctl for the MLX
// server's unit) to their end, over the platform's child-process seam: both
// output streams read at once, the exit code and the error text kept.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/child_process.h"

namespace models {

struct ToolOutput {
  std::optional<int> exit_code;  // none when a signal ended it
  std::string out;
  std::string err;
};

// The first executable regular file named `name` in a folder of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Starts `program` with `args` (standard input /dev/null), reads both
// streams to their end and reaps it. Fails with the system's text when it
// cannot be started.
base::Result<ToolOutput> run_tool(platform::ChildProcesses& processes, const std::filesystem::path& program,
                                  const std::vector<std::string>& args);

}  // namespace models
