/*
 * Routes one prompt by its selection: without a provider it goes to the on-device endpoint,
 * otherwise to a connected agent run. Either way the caller gets the text or an error.
 */
#include "organizer/model_ask.h"

#include "agents/one_shot_run.h"
#include "agents/running_children.h"
#include "organizer/chat_completions.h"

namespace organizer {

base::Result<std::string> DeviceOrAgentAsker::ask(const ModelSelection& selection, const std::string& prompt) {
  if (!selection.provider) {
    organizer::chat::LocalAsk ask;
    ask.prompt = prompt;
    ask.endpoint = endpoint_;
    ask.model = selection.model;
    // Asks for JSON at temperature 0 to keep replies parseable and steady; the agent call below
    // passes neither setting.
    ask.format_json = true;
    ask.max_tokens = kOnDeviceMaxTokens;
    ask.temperature = 0;
    ask.timeout = kOnDeviceTimeout;
    return organizer::chat::ask_local_model(ask);
  }
  return agents::run_connected(providers_->running(), std::string(kOrganizerRunTag), *selection.provider,
                                 selection.model, prompt, agents::kOrganizerRunTimeout, std::nullopt, std::nullopt,
                                 nullptr, agents::default_one_shot_services());
}

}  // namespace organizer
