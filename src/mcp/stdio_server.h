#pragma once
// The MCP handler carried over a pair of byte streams, as `velkin mcp` runs
// it on standard input and output: one JSON-RPC message per line (a line
// feed ends it; a carriage return before it is dropped; blank lines are
// skipped), one compact reply per line, flushed at once. Notifications get
// no line.
//
// Outside text is bounded before it is parsed: a line longer than
// `max_line_bytes` is discarded unread and answered with -32600 "request
// exceeds the 256 KB limit"; text that is not one JSON value (invalid
// syntax, invalid UTF-8, a repeated key, nesting deeper than `max_depth`)
// is answered with -32700 "invalid JSON: <reason>". Both carry a null id,
// since no id could be read. Nothing else is ever written to `out`.
#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>

#include "mcp/mcp_handler.h"

namespace mcp {

inline constexpr std::int64_t kRpcParseError = -32700;

struct StdioLimits {
  // Room for the handler's own 256,000-byte guard on the compact form plus
  // the white space a client may add around it.
  std::size_t max_line_bytes = 1024 * 1024;
  int max_depth = 64;
};

// Serves until `in` ends; 0 then, 1 when `out` fails.
int serve_mcp_stdio(std::istream& in, std::ostream& out, const ToolContext& context = {}, StdioLimits limits = {});

// Whether the headless arguments (from the verb on) ask for the stdio
// server: exactly `mcp`, in a development build. Every other form of `mcp`
// goes to the command line, which answers the release gate or the form's
// own sentence.
bool mcp_stdio_requested(std::span<const std::string> verb_args, bool development_build);

}  // namespace mcp
