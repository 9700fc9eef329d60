#pragma once
// The MCP request handler: one JSON-RPC 2.0 message of the Model Context
// Protocol (revision "2025-03-26") in, its reply out, on behalf of the
// vault's workspace. It takes an already parsed value, owns no transport
// (stdio_server.h carries it over standard input and output) and keeps no
// state between requests.
//
// Served methods: "initialize", "ping", "tools/list" and "tools/call".
// Anything whose method begins "notifications/" gets no reply; any other
// method, a request that is not an object included, gets -32601 "method not
// found". A request whose compact JSON exceeds 256,000 bytes gets -32600
// "request exceeds the 256 KB limit" before its method is looked at. A tool
// that fails never yields a JSON-RPC error: its reply is a tool result with
// isError true and the text "Error: <sentence>".
//
// Every object built here is key-ordered, so a reply reads id, jsonrpc, then
// error or result.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_fwd.h"
#include "mcp/tool_calls.h"

namespace mcp {

inline constexpr std::string_view kMcpProtocolVersion = "2025-03-26";
inline constexpr std::string_view kMcpServerName = "velkin-workspace";
inline constexpr std::string_view kMcpServerVersion = "1.6.0";
inline constexpr std::int64_t kRpcInvalidRequest = -32600;
inline constexpr std::int64_t kRpcMethodNotFound = -32601;
inline constexpr std::string_view kRequestTooLarge = "request exceeds the 256 KB limit";
inline constexpr std::string_view kMethodNotFound = "method not found";

// {"id", "jsonrpc": "2.0", "result"}.
base::Json rpc_result(base::Json id, base::Json result);
// {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}.
base::Json rpc_error(base::Json id, std::int64_t code, std::string_view message);

// The reply, or none for a notification. The tools reach the vault through
// `context` (the process's environment and launcher by default).
std::optional<base::Json> handle_mcp_request(const base::Json& request, const ToolContext& context);
std::optional<base::Json> handle_mcp_request(const base::Json& request);

}  // namespace mcp
