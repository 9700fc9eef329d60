/*
 * Hands the workspace three callbacks into the MCP layer; the catalogue array is built anew on
 * each call, and requests run with a default ToolContext.
 */
#include "mcp/agent_service.h"

#include "base/json.h"
#include "mcp/mcp_handler.h"
#include "mcp/tool_catalogue.h"

namespace mcp {

workspace::McpService mcp_service() {
  workspace::McpService service;
  service.tool_catalogue = [] {
    base::Json tools = base::Json::array();
    for (auto& tool : tool_catalogue()) tools.push_back(std::move(tool));
    return tools;
  };
  service.safety_contract = [] { return safety_contract(); };
  service.handle_request = [](const base::Json& request) { return handle_mcp_request(request); };
  return service;
}

}  // namespace mcp
