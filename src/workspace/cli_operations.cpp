/*
 * Answers mcp with a failed result whose message names the command, without looking at the
 * arguments.
 */
#include "workspace/cli_operations.h"
#include "base/json.h"

#include <fmt/format.h>

namespace workspace::cli_ops {
namespace {

Reply not_built(std::string_view command) {
  return base::fail(fmt::format("{} is not available yet in this build", command));
}

}  // namespace

Reply mcp(std::span<const std::string>) { return not_built("mcp"); }

}  // namespace workspace::cli_ops
