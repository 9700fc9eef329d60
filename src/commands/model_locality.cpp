/*
 * Looks up ModelLocality on each call; an empty is_local also gives false, since calling it would
 * throw.
 */
#include "commands/model_locality.h"

namespace commands {

bool model_is_local(const StateRegistry& states, std::string_view model_id, std::string_view endpoint) {
  auto locality = states.find<ModelLocality>();
  return locality && locality->is_local && locality->is_local(model_id, endpoint);
}

}  // namespace commands
