#pragma once
// Whether the chat model a command acts for runs on this machine: the
// AI-scoped note commands hand a secure note only to such a model. The
// chat-model registry that knows it registers a ModelLocality among the
// process-wide states; until one is registered, every model counts as
// remote, the side on which no secure note leaves the vault.
#include <functional>
#include <string_view>

#include "commands/state_registry.h"

namespace commands {

struct ModelLocality {
  // True for a registered on-device model at exactly this endpoint.
  std::function<bool(std::string_view model_id, std::string_view endpoint)> is_local;
};

// The registered ModelLocality's answer; false without one.
bool model_is_local(const StateRegistry& states, std::string_view model_id, std::string_view endpoint);

}  // namespace commands
