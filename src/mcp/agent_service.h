#pragma once
// The MCP layer as the workspace's agent verbs see it (workspace::McpService):
// the real tool catalogue, safety contract and request handler, for the
// agent doctor and the agent self-test of `velkin agent`.
#include "workspace/mcp_service.h"

namespace mcp {

workspace::McpService mcp_service();

}  // namespace mcp
