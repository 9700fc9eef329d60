// `cli_models`: the models an agent program offers, from model discovery's
// cache or a fresh fetch ("refresh"). A fetch may start the program, so the
// body runs on the blocking pool.
#include <optional>
#include <string>

#include "agents/model_discovery.h"
#include "commands/command_table.h"

namespace commands {

void register_agent_model_commands(CommandTable& table) {
  table.add("cli_models", "model discovery failed: {}",
            handler(
                [](std::string provider_name, std::optional<bool> refresh) -> Reply {
                  auto models = agents::catalog::discover(provider_name, refresh.value_or(false));
                  if (!models) return std::unexpected(std::move(models.error()));
                  base::OrderedJson out = base::OrderedJson::array();
                  for (const auto& model : *models) out.push_back(agents::catalog::to_json(model));
                  return out;
                },
                arg<std::string>("provider"), arg<std::optional<bool>>("refresh")));
}

}  // namespace commands
