// The agent-program commands of the chat: one-shot runs through the user's
// agent programs (cli_complete, on the blocking pool) and the cancel of a run
// by its request id (cli_cancel). The bodies live in the agents layer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/one_shot_run.h"
#include "agents/running_children.h"
#include "commands/command_table.h"
#include "store/secret_remote.h"

namespace commands {

namespace {

Reply complete(agents::ProviderState& state, std::string request_id, std::string provider_name, std::string model,
               std::string prompt, std::optional<std::uint64_t> timeout_ms,
               std::optional<std::string> reasoning_effort, std::optional<std::string> service_tier,
               std::optional<std::vector<std::string>> images) {
  // Tested before anything else, so a prompt the check blocks never reaches complete_connected.
  if (store::secret::blocked_for_remote(prompt)) return std::unexpected(std::string(agents::kSecretShapedPrompt));
  // Takes the same running-children object that cancel() uses, along with the request id, so
  // cli_cancel can address this run while it still occupies a pool thread. Images that were not
  // sent become an empty list.
  auto answer = agents::complete_connected(state.running(), request_id, provider_name, model, prompt, timeout_ms,
                                             reasoning_effort, service_tier, images.value_or(std::vector<std::string>{}),
                                             agents::default_one_shot_services());
  if (!answer) return std::unexpected(std::move(answer.error()));
  return base::OrderedJson(std::move(*answer));
}

// Replies null whatever cancel_run finds, so the reply does not tell the front end whether a run
// had this id.
Reply cancel(agents::ProviderState& state, std::string request_id) {
  agents::cancel_run(*state.running(), request_id);
  return base::OrderedJson(nullptr);
}

}  // namespace

void register_agent_run_commands(CommandTable& table) {
  auto provider_state = state<agents::ProviderState>("state");
  // The arguments must follow the parameter order of complete(): the first four are all strings,
  // so a swapped pair would still compile and pass, say, the model as the prompt.
  table.add("cli_complete", "provider task failed: {}",
            handler(complete, provider_state, arg<std::string>("requestId"), arg<std::string>("provider"),
                    arg<std::string>("model"), arg<std::string>("prompt"),
                    arg<std::optional<std::uint64_t>>("timeoutMs"), arg<std::optional<std::string>>("reasoningEffort"),
                    arg<std::optional<std::string>>("serviceTier"),
                    arg<std::optional<std::vector<std::string>>>("images")));
  // Given no worker sentence, so add() accepts it only while the catalogue lists it as something
  // other than Async.
  table.add("cli_cancel", handler(cancel, provider_state, arg<std::string>("requestId")));
}

}  // namespace commands
