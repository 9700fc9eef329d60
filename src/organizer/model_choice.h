#pragma once
// Which model a pass uses, chosen afresh from the vault's settings file each
// pass: the on-device model unless `organizerModel` names a provider that
// `aiProviders` allows (the boolean true); then the first allowed of
// `organizerModelId`, the provider's `providerDefaults` entry and the first
// model of the provider's own list.
#include <functional>
#include <string>
#include <string_view>

#include "organizer/model_ask.h"

namespace organizer {

// Whether a provider accepts a model id (the agents' allowance check).
using ModelAllowed = std::function<bool(std::string_view provider, std::string_view model)>;

struct ModelChoice {
  ModelSelection selection;
  std::string id_text;  // "provider:model", or the on-device model's id
  bool operator==(const ModelChoice&) const = default;
};

// `settings_text` is the settings file as read ("{}" when it could not be).
ModelChoice choose_model(std::string_view settings_text, const ModelAllowed& allowed);

// The agents' own check, against the process's model catalogue.
ModelAllowed agent_model_allowed();

}  // namespace organizer
