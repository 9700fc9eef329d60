#pragma once
// The fixed list of tools the workspace offers to outside agents over MCP,
// and the safety contract that binds an agent working on the vault. Both are
// constant data, built as fresh JSON values on every call; nothing in them
// depends on the vault or the settings.
//
// A tool definition is {"annotations", "description", "inputSchema",
// "name"}; the schemas describe what an agent should send, while the tool
// calls (tool_calls.h) read every argument themselves and never validate
// against them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace mcp {

// The request guard of the handler, the announced reply size and the board
// action limit, as the contract states them.
inline constexpr std::int64_t kMcpRequestBytes = 256000;
inline constexpr std::int64_t kMcpOutputBytes = 512000;
inline constexpr std::int64_t kMcpBoardActions = 500;

inline constexpr std::size_t kToolCount = 26;

// The 26 definitions in catalogue order.
std::vector<base::Json> tool_catalogue();

// A definition with the four annotations set by one rule: readOnlyHint as
// given, idempotentHint equal to it, openWorldHint false, destructiveHint
// decided from the name.
base::Json tool_definition(std::string_view name, std::string_view description, base::Json input_schema,
                           bool read_only);

// Whether a write tool can remove or replace content (hosts may ask the user
// before running it).
bool tool_is_destructive(std::string_view name);

// {"concurrency", "content", "creation", "limits": {...}, "links",
// "mutations", "organization", "privacy", "transport"}.
base::Json safety_contract();

}  // namespace mcp
