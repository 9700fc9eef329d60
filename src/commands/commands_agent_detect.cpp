// `cli_detect`: whether an agent program is installed, its version and
// whether the user is signed in to it. The probes run the program, so the
// body runs on the blocking pool.
#include <string>

#include "agents/detection.h"
#include "commands/command_table.h"

namespace commands {

void register_agent_detect_commands(CommandTable& table) {
  table.add("cli_detect", "detect task failed: {}",
            handler(
                [](std::string provider_name) -> Reply {
                  auto record = agents::detect(provider_name);
                  if (!record) return std::unexpected(std::move(record.error()));
                  return agents::to_json(*record);
                },
                arg<std::string>("provider")));
}

}  // namespace commands
