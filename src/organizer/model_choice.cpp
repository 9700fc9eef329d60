/*
 * Picks a model through a chain of early exits: a value that is missing, mistyped or refused moves
 * on to the next source or ends in the on-device model, so choosing has no error result. The
 * settings text is read twice, by parse_settings for the provider's name and as plain JSON for its
 * switch and the model ids. The allowance check is passed in as a function, and
 * agent_model_allowed supplies the one bound to the agents' catalogue.
 */
#include "organizer/model_choice.h"

#include <fmt/format.h>

#include "agents/allowance.h"
#include "agents/model_discovery.h"
#include "agents/provider_table.h"
#include "base/json.h"
#include "organizer/chat_models.h"
#include "organizer/settings.h"

namespace organizer {

namespace {

ModelChoice on_device() {
  return {ModelSelection{std::nullopt, std::string(organizer::chat::kDefaultModelId)},
          std::string(organizer::chat::kDefaultModelId)};
}

}  // namespace

ModelChoice choose_model(std::string_view settings_text, const ModelAllowed& allowed) {
  auto provider = parse_settings(settings_text).provider;
  if (!provider) return on_device();
  base::Json settings = base::Json::parse(settings_text, nullptr, false);
  if (settings.is_discarded() || !settings.is_object()) return on_device();
  auto providers = settings.find("aiProviders");
  if (providers == settings.end() || !providers->is_object()) return on_device();
  auto enabled = providers->find(*provider);
  // is_boolean must come before get<bool>, which throws on another type; the string "true" or the
  // number 1 therefore leaves the provider off.
  if (enabled == providers->end() || !enabled->is_boolean() || !enabled->get<bool>()) return on_device();

  std::optional<std::string> model;
  if (auto preferred = settings.find("organizerModelId");
      preferred != settings.end() && preferred->is_string() && allowed(*provider, preferred->get<std::string>())) {
    model = preferred->get<std::string>();
  }
  if (!model) {
    if (auto defaults = settings.find("providerDefaults"); defaults != settings.end() && defaults->is_object()) {
      if (auto named = defaults->find(*provider);
          named != defaults->end() && named->is_string() && allowed(*provider, named->get<std::string>())) {
        model = named->get<std::string>();
      }
    }
  }
  if (!model) {
    // An unknown provider or an empty list leaves `model` unset, and the test after this block
    // then falls back to the on-device model.
    auto spec = agents::provider_spec(*provider);
    if (spec && !(*spec)->allowlist.empty()) model = std::string((*spec)->allowlist.front());
  }
  if (!model) return on_device();
  return {ModelSelection{*provider, *model}, fmt::format("{}:{}", *provider, *model)};
}

ModelAllowed agent_model_allowed() {
  return [](std::string_view provider, std::string_view model) {
    return agents::model_is_allowed(agents::catalog::discovery(), provider, model);
  };
}

}  // namespace organizer
