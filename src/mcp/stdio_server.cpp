/*
 * Serves requests from a stream, one per line and in order, until the input ends. Overlong or
 * unparsable lines are answered here with a null id and the loop goes on; parsed ones go to
 * handle_mcp_request. The result is 0 at the end of input and 1 once a reply can't be written.
 */
#include "mcp/stdio_server.h"
#include "base/json.h"

#include <istream>
#include <ostream>

#include "base/strict_json.h"

namespace mcp {
namespace {

using base::Json;

enum class LineRead { line, too_long, end };

// Reads one line into `line` without ever holding more than `limit` bytes;
// the rest of an overlong line is consumed and dropped.
LineRead read_bounded_line(std::streambuf& in, std::string& line, std::size_t limit) {
  line.clear();
  bool too_long = false;
  bool any = false;
  for (;;) {
    const auto next = in.sbumpc();
    if (next == std::char_traits<char>::eof()) {
      // `any` tells a true end from a last line without a newline, which is still returned; the
      // next call then reports the end.
      if (!any) return LineRead::end;
      break;
    }
    any = true;
    const char ch = std::char_traits<char>::to_char_type(next);
    if (ch == '\n') break;
    if (too_long) continue;
    // With a limit of 4, "abcd" is a line and "abcde" is too long. A trailing '\r' counts too, as
    // it is stripped only later.
    if (line.size() >= limit) {
      too_long = true;
      line.clear();
      continue;
    }
    line.push_back(ch);
  }
  if (too_long) return LineRead::too_long;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return LineRead::line;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

bool write_line(std::ostream& out, const Json& reply) {
  out << base::compact(reply) << '\n';
  // Flushed after each reply, since a client may wait for it before sending more.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

int serve_mcp_stdio(std::istream& in, std::ostream& out, const ToolContext& context, StdioLimits limits) {
  std::streambuf* source = in.rdbuf();
  if (source == nullptr) return 0;
  std::string line;
  for (;;) {
    const LineRead read = read_bounded_line(*source, line, limits.max_line_bytes);
    if (read == LineRead::end) return 0;
    std::optional<Json> reply;
    if (read == LineRead::too_long) {
      reply = rpc_error(nullptr, kRpcInvalidRequest, kRequestTooLarge);
    } else if (blank(line)) {
      continue;
    } else if (auto request = base::parse_strict(line, {.max_depth = limits.max_depth}); !request) {
      reply = rpc_error(nullptr, kRpcParseError, "invalid JSON: " + request.error());
    } else {
      reply = handle_mcp_request(*request, context);
    }
    if (reply && !write_line(out, *reply)) return 1;
  }
}

bool mcp_stdio_requested(std::span<const std::string> verb_args, bool development_build) {
  return development_build && verb_args.size() == 1 && verb_args[0] == "mcp";
}

}  // namespace mcp
