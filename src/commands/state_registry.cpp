/*
 * Fills the field name first and the command second into one fixed sentence.
 */
#include "commands/state_registry.h"

#include <fmt/format.h>

namespace commands {

std::string state_not_managed(std::string_view param, std::string_view command) {
  return fmt::format("state not managed for field `{}` on command `{}`", param, command);
}

}  // namespace commands
