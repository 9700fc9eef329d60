#pragma once
// What the workspace needs of the MCP layer, which sits above it: the tool
// catalogue and the safety contract (shown by the agent doctor) and the
// request handler (driven by the agent self-test). The program that runs the
// headless command line hands the real one in; tests hand in fakes.
#include <functional>
#include <optional>

#include "base/json_fwd.h"

namespace workspace {

struct McpService {
  // The array of tool definitions, in catalogue order.
  std::function<base::Json()> tool_catalogue;
  // The agent safety contract object.
  std::function<base::Json()> safety_contract;
  // One parsed JSON-RPC request in, its reply out (none for a notification).
  std::function<std::optional<base::Json>(const base::Json&)> handle_request;

  // Each member tested on its own: an operator between them would be looked
  // up among the JSON types too, which needs the whole JSON header here.
  bool complete() const {
    return static_cast<bool>(tool_catalogue) && static_cast<bool>(safety_contract) &&
           static_cast<bool>(handle_request);
  }
};

// "the MCP tools are not part of this program": what the agent verbs answer
// when the program running them was assembled without the MCP layer.
inline constexpr std::string_view kMcpServiceMissing = "the MCP tools are not part of this program";

}  // namespace workspace
