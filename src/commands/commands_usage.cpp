// `model_usage`: the token-usage report of the agent programs' session logs.
// Reading the logs is file work, so the body runs on the blocking pool; the
// report and its caches live in the models layer.
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "models/usage_report.h"

namespace commands {

void register_usage_commands(CommandTable& table) {
  table.add("model_usage", "model usage scan failed: {}",
            handler(
                [](std::string range, std::optional<bool> refresh) -> Reply {
                  auto report = models::usage::model_usage_blocking(range, refresh.value_or(false));
                  if (!report) return std::unexpected(std::move(report.error()));
                  return models::usage::to_json(*report);
                },
                arg<std::string>("range"), arg<std::optional<bool>>("refresh")));
}

}  // namespace commands
