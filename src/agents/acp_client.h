#pragma once
// The client side of the Agent Client Protocol, which Cursor's agent and the
// Antigravity server speak: JSON-RPC 2.0 over the child's standard input and
// output, one JSON value per line.
//
// The client writes compact JSON with object members in key order, and
// numbers the requests of a session with fixed ids: 1 "initialize",
// 2 "authenticate", 3 "session/new", 4 "session/set_config_option",
// 5 "session/prompt". While it waits for a response it answers the agent's
// own requests with fixed replies (it offers no file access and no terminal,
// and never grants a permission), gathers the text of "agent_message_chunk"
// updates, and hands lines that are not JSON to a line handler. A request
// has no time limit of its own: the caller's watchdog ends a wait that never
// gets an answer by killing the child, which ends its output.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace agents::acp {

// The start of the line (after trimming) on which the Antigravity server
// prints its sign-in link; the link is the rest of the line.
inline constexpr std::string_view kSignInLinkPrefix = "Open the following link to authenticate the ACP server: ";

inline constexpr const char* kSignInSentence =
    "Sign in to Antigravity in Settings \xe2\x86\x92 AI Models before chatting with it.";

// "antigravity" or "cursor", as sentences name the lane.
std::string_view lane_name(bool antigravity);

// Reads whole lines from the agent's standard output through a buffer of
// 8192 bytes; lines of any length are collected whole.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line with its "\n" (the last one may lack it); none at the end
  // of the stream; the system's text on a read error.
  base::Result<std::optional<std::string>> next();

  // Reads no more than `bytes` from now on; the stream counts as ended once
  // they are spent, so a child that floods its output cannot grow memory.
  void limit(std::size_t bytes) { budget_ = bytes; }

 private:
  int fd_;
  std::size_t budget_ = static_cast<std::size_t>(-1);
  std::string buffer_;
  std::size_t start_ = 0;
  bool ended_ = false;
};

// A non-JSON line's verdict: nothing to go on, or the sentence that ends the
// pending request.
using LineHandler = std::function<std::optional<std::string>(std::string_view line)>;

// One running agent, borrowed by every request.
struct AcpConnection {
  int input = -1;  // the write end of the child's standard input
  LineReader output;
  std::string assistant_text;  // agent_message_chunk texts, appended in order
  LineHandler line_handler;
  bool antigravity = false;
  // The agent's output ended before a request had its answer (that request
  // failed with "{lane} ACP closed before completing the request"): the
  // agent quit, or its window was closed.
  bool ended = false;

  AcpConnection(int input_fd, int output_fd, LineHandler handler, bool is_antigravity)
      : input(input_fd), output(output_fd), line_handler(std::move(handler)), antigravity(is_antigravity) {}
};

// Writes `message` compactly and then "\n". Errors: "couldn't encode ACP
// request: {}", "couldn't write ACP request: {}". A child that has exited
// gives the write error (EPIPE), never a signal.
base::Status write_request(int input, const base::Json& message);

// Sends the request and waits for the response of this id: its "result"
// (null when absent), its error's "message" ("ACP request failed" when that
// is not text), or the failure of the exchange.
base::Result<base::Json> request(AcpConnection& connection, std::uint64_t id, std::string_view method,
                                 base::Json params);

// {"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},
//  "terminal":false},"clientInfo":{"name":"velkin","version":"1.6.0"},
//  "protocolVersion":1}
base::Json initialize_params();

// "initialize" (id 1), then "authenticate" (id 2) with "cursor_login" or
// "oauth-personal"; answers the initialize result.
base::Result<base::Json> authenticate(AcpConnection& connection);

// "session/new" (id 3) in `cwd` (invalid UTF-8 replaced) with no MCP servers;
// answers its result.
base::Result<base::Json> session_new_params(AcpConnection& connection, const std::filesystem::path& cwd);

// The reply to an agent message that has both "method" and "id": fixed
// answers for "session/request_permission" (a refusing option is selected,
// else cancelled), "cursor/create_plan" (rejected), "cursor/ask_question"
// (skipped), and error -32601 for every other method. Nothing when the
// method is not text.
std::optional<base::Json> answer_agent_request(const base::Json& message);

// The first object among the options whose "kind" or "optionId" is text
// containing "reject"; nothing when there is none.
const base::Json* first_reject_option(const base::Json& options);

// The "model" option of a "session/new" result.
struct ModelOption {
  std::optional<std::string> current;
  std::vector<std::string> values;  // allowed values, in document order
};
ModelOption select_config_option(const base::Json& session_new_result);

// Appends every "value" text of an options tree (groups walked through their
// "options"), in document order.
void config_option_values(const base::Json& options, std::vector<std::string>& out);

// Value -> display name ("name" when text, else the value) for every option
// of an options tree; a later duplicate replaces an earlier one.
void flatten_config_options(const base::Json& options, std::map<std::string, std::string>& out);

// The line handler of prompt runs: the server's interactive sign-in link
// fails the run with kSignInSentence; every other line is ignored.
std::optional<std::string> refuse_sign_in_prompt(std::string_view line);

}  // namespace agents::acp
