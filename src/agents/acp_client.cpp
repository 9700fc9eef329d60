/*
 * Carries on one JSON-RPC exchange at a time with an agent process. request() writes a message and
 * then reads lines until the response with its id arrives; on the way it answers the agent's own
 * requests and appends streamed text to the connection's assistant_text, which is not cleared
 * here. authenticate() uses ids 1 and 2 and session_new_params() id 3, so they run in that order
 * on one connection. The agent's JSON is read through member() and text_member(), which turn a
 * missing or wrongly typed field into nullptr instead of an exception. The last functions pick
 * model choices out of an options tree.
 */
#include "agents/acp_client.h"

#include <algorithm>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/json.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/child_process.h"

namespace agents::acp {

namespace {

constexpr std::size_t kReadBuffer = 8192;
constexpr std::string_view kInteractionPrefix = "interaction_";

// The member `key` of an object; nullptr for a missing member or a value
// that is not an object.
const base::Json* member(const base::Json& value, std::string_view key) {
  // The pointer returned below leads into `value`, so it holds only as long as that document lives
  // unchanged.
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const std::string* text_member(const base::Json& value, std::string_view key) {
  const base::Json* found = member(value, key);
  return found != nullptr && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Wraps the inner object once more: {"outcome":"cancelled"} becomes
// {"outcome":{"outcome":"cancelled"}}.
base::Json outcome(base::Json inner) { return base::Json{{"outcome", std::move(inner)}}; }

// The result of a permission request: a refusing option when one can be
// named, else cancelled; never a grant.
base::Json permission_result(const base::Json& params) {
  const std::string* tool_call_id = nullptr;
  if (const base::Json* tool_call = member(params, "toolCall")) tool_call_id = text_member(*tool_call, "toolCallId");
  // A call id such as "interaction_7" is answered with cancelled even when a refusing option
  // exists. The prefix is 12 characters long, so the bare prefix counts too.
  bool interaction = tool_call_id != nullptr && tool_call_id->size() >= 12 && tool_call_id->starts_with(kInteractionPrefix);
  const base::Json* options = member(params, "options");
  const base::Json* reject = options != nullptr ? first_reject_option(*options) : nullptr;
  const std::string* option_id = reject != nullptr ? text_member(*reject, "optionId") : nullptr;
  // first_reject_option can match on "kind" alone, so the option may have no text "optionId" to
  // send back; that case also falls through to cancelled.
  if (option_id != nullptr && !interaction) {
    return outcome({{"outcome", "selected"}, {"optionId", *option_id}});
  }
  return outcome({{"outcome", "cancelled"}});
}

// A "session/update" notification's message chunk, appended to the answer.
void take_update(AcpConnection& connection, const base::Json& message) {
  const base::Json* params = member(message, "params");
  const base::Json* update = params != nullptr ? member(*params, "update") : nullptr;
  if (update == nullptr) return;
  const std::string* kind = text_member(*update, "sessionUpdate");
  if (kind == nullptr || *kind != "agent_message_chunk") return;
  const base::Json* content = member(*update, "content");
  const std::string* text = content != nullptr ? text_member(*content, "text") : nullptr;
  if (text != nullptr) connection.assistant_text += *text;
}

// A case-sensitive substring test, so "reject_once" and "reject_always" both match.
bool has_reject(const std::string* text) { return text != nullptr && text->find("reject") != std::string::npos; }

}  // namespace

std::string_view lane_name(bool antigravity) { return antigravity ? "antigravity" : "cursor"; }

// start_ is the offset of the first byte not yet handed out. With "a\nb" buffered, the first call
// returns "a\n" and moves start_ to 2; "b" is held back until more bytes complete it or the stream
// ends.
base::Result<std::optional<std::string>> LineReader::next() {
  for (;;) {
    if (auto end = buffer_.find('\n', start_); end != std::string::npos) {
      std::string line = buffer_.substr(start_, end + 1 - start_);
      start_ = end + 1;
      return line;
    }
    if (ended_) {
      if (start_ >= buffer_.size()) return std::nullopt;
      std::string line = buffer_.substr(start_);
      start_ = buffer_.size();
      return line;
    }
    // Reached only when no whole line is left, so a chunk with many lines is shifted once and not
    // once per line.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    // A spent budget acts like the end of the stream: what is buffered still goes out as a last
    // line, and the call after that gives none.
    if (budget_ == 0) {
      ended_ = true;
      continue;
    }
    char chunk[kReadBuffer];
    // Capping the read at budget_ keeps the subtraction below from wrapping around to a huge
    // value.
    auto n = platform::read_some(fd_, chunk, std::min(sizeof chunk, budget_));
    if (!n) return base::fail(base::system_error_text(n.error()));
    if (*n == 0) {
      ended_ = true;
      continue;
    }
    budget_ -= *n;
    buffer_.append(chunk, *n);
  }
}

base::Status write_request(int input, const base::Json& message) {
  std::string text;
  try {
    // dump() throws on text that is not valid UTF-8. The message is encoded whole before the first
    // write, so a failure here sends nothing.
    text = message.dump();
  } catch (const base::Json::exception& e) {
    return base::fail(fmt::format("couldn't encode ACP request: {}", e.what()));
  }
  if (auto written = platform::write_all(input, text); !written) {
    return base::fail(fmt::format("couldn't encode ACP request: {}", base::system_error_text(written.error())));
  }
  if (auto written = platform::write_all(input, "\n"); !written) {
    return base::fail(fmt::format("couldn't write ACP request: {}", base::system_error_text(written.error())));
  }
  return {};
}

base::Result<base::Json> request(AcpConnection& connection, std::uint64_t id, std::string_view method,
                                 base::Json params) {
  const std::string_view lane = lane_name(connection.antigravity);
  base::Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  if (auto written = write_request(connection.input, message); !written) return std::unexpected(written.error());

  for (;;) {
    auto line = connection.output.next();
    if (!line) return base::fail(fmt::format("couldn't read {} ACP response: {}", lane, line.error()));
    // Only the end of the stream sets `ended`, a spent read budget included; a read error fails
    // the request without it.
    if (!*line) {
      connection.ended = true;
      return base::fail(fmt::format("{} ACP closed before completing the request", lane));
    }
    // Checked before parsing, so bad bytes fail the request even on a line that is not JSON.
    if (!base::is_valid_utf8(**line)) {
      return base::fail(fmt::format("couldn't read {} ACP response: stream did not contain valid UTF-8", lane));
    }
    std::string_view trimmed = base::trim(**line);
    if (trimmed.empty()) continue;

    base::Json value;
    try {
      value = base::Json::parse(trimmed);
    } catch (const base::Json::parse_error& e) {
      // A line that opens with a brace is taken for a broken message and fails the request. Other
      // text is plain output: the handler may end the request with a sentence, else the line is
      // skipped.
      if (trimmed.starts_with('{')) return base::fail(fmt::format("{} ACP returned malformed JSON: {}", lane, e.what()));
      if (connection.line_handler) {
        if (auto refusal = connection.line_handler(trimmed)) return base::fail(std::move(*refusal));
      }
      continue;
    }
    // Valid JSON that is no object, such as 42 or [], is dropped and does not reach the line
    // handler.
    if (!value.is_object()) continue;

    const bool has_method = value.contains("method");
    // This must come before the id comparison: the agent numbers its own requests, and one with id
    // 3 would otherwise pass for the response to our request 3.
    if (has_method && value.contains("id")) {
      if (auto reply = answer_agent_request(value)) {
        if (auto written = write_request(connection.input, *reply); !written) return std::unexpected(written.error());
      }
      continue;
    }
    if (has_method) {
      const std::string* name = text_member(value, "method");
      if (name != nullptr && *name == "session/update") take_update(connection, value);
      continue;
    }
    const base::Json* response_id = member(value, "id");
    // Anything but an unsigned number equal to `id` is passed over, such as "3" as text or a late
    // response to an earlier request.
    if (response_id == nullptr || !response_id->is_number_unsigned() || response_id->get<std::uint64_t>() != id) {
      continue;
    }
    // The mere presence of "error" decides, even when it is null or stands beside a "result".
    if (value.contains("error")) {
      const std::string* text = text_member(value["error"], "message");
      return base::fail(text != nullptr ? *text : std::string("ACP request failed"));
    }
    const base::Json* result = member(value, "result");
    return result != nullptr ? *result : base::Json(nullptr);
  }
}

base::Json initialize_params() {
  // These flags only announce what is missing; an agent that asks for files or a terminal anyway
  // gets the -32601 error from answer_agent_request.
  return base::Json{
      {"protocolVersion", 1},
      {"clientCapabilities", {{"fs", {{"readTextFile", false}, {"writeTextFile", false}}}, {"terminal", false}}},
      {"clientInfo", {{"name", "velkin"}, {"version", "1.6.0"}}},
  };
}

base::Result<base::Json> authenticate(AcpConnection& connection) {
  auto initialized = request(connection, 1, "initialize", initialize_params());
  // A failed "initialize" ends the handshake, and "authenticate" is not sent.
  if (!initialized) return initialized;
  const char* method_id = connection.antigravity ? "oauth-personal" : "cursor_login";
  auto authenticated = request(connection, 2, "authenticate", base::Json{{"methodId", method_id}});
  if (!authenticated) return std::unexpected(authenticated.error());
  return initialized;
}

base::Result<base::Json> session_new_params(AcpConnection& connection, const std::filesystem::path& cwd) {
  // Sends the request as well as building its parameters. Without the UTF-8 repair, a path with
  // invalid bytes would make dump() throw and the request fail in write_request.
  return request(connection, 3, "session/new",
                 base::Json{{"cwd", base::to_valid_utf8(cwd.native())}, {"mcpServers", base::Json::array()}});
}

std::optional<base::Json> answer_agent_request(const base::Json& message) {
  const base::Json* id = member(message, "id");
  const std::string* method = text_member(message, "method");
  if (id == nullptr || method == nullptr) return std::nullopt;
  // The id goes back exactly as it came, number or text, since the agent matches the reply by it.
  base::Json reply{{"jsonrpc", "2.0"}, {"id", *id}};
  if (*method == "session/request_permission") {
    const base::Json* params = member(message, "params");
    // Missing params become a null value, in which no option is found, so the answer is cancelled.
    reply["result"] = permission_result(params != nullptr ? *params : base::Json());
  } else if (*method == "cursor/create_plan") {
    reply["result"] =
        outcome({{"outcome", "rejected"}, {"reason", "Velkin runs Cursor in read-only code-chat mode."}});
  } else if (*method == "cursor/ask_question") {
    reply["result"] =
        outcome({{"outcome", "skipped"}, {"reason", "Velkin code chat accepts clarification in the next user turn."}});
  } else {
    // An unknown method still gets a reply, so the agent is not left waiting for one.
    reply["error"] = {{"code", -32601}, {"message", "method not available in Velkin code chat"}};
  }
  return reply;
}

const base::Json* first_reject_option(const base::Json& options) {
  if (!options.is_array()) return nullptr;
  for (const base::Json& option : options) {
    if (!option.is_object()) continue;
    // Array order decides between several matches. The pointer returned leads into `options`.
    if (has_reject(text_member(option, "kind")) || has_reject(text_member(option, "optionId"))) return &option;
  }
  return nullptr;
}

ModelOption select_config_option(const base::Json& session_new_result) {
  ModelOption out;
  const base::Json* options = member(session_new_result, "configOptions");
  if (options == nullptr || !options->is_array()) return out;
  for (const base::Json& option : *options) {
    const std::string* id = text_member(option, "id");
    // Only the first option with the id "model" is read. Its current value is not checked against
    // the allowed ones, and either part may stay empty.
    if (id == nullptr || *id != "model") continue;
    if (const std::string* current = text_member(option, "currentValue")) out.current = *current;
    if (const base::Json* values = member(option, "options")) config_option_values(*values, out.values);
    break;
  }
  return out;
}

void config_option_values(const base::Json& options, std::vector<std::string>& out) {
  if (!options.is_array()) return;
  for (const base::Json& option : options) {
    if (!option.is_object()) continue;
    // An entry with a text "value" is a leaf, and its own "options" are not walked.
    // [{"value":"a"},{"options":[{"value":"b"}]}] appends "a" and then "b"; what `out` already
    // held stays.
    if (const std::string* value = text_member(option, "value")) {
      out.push_back(*value);
    } else if (const base::Json* group = member(option, "options")) {
      config_option_values(*group, out);
    }
  }
}

void flatten_config_options(const base::Json& options, std::map<std::string, std::string>& out) {
  if (!options.is_array()) return;
  for (const base::Json& option : options) {
    if (!option.is_object()) continue;
    if (const std::string* value = text_member(option, "value")) {
      const std::string* name = text_member(option, "name");
      // An option without a text name is shown by its value. The map sorts by value, so document
      // order is lost here; config_option_values keeps it.
      out[*value] = name != nullptr ? *name : *value;
    } else if (const base::Json* group = member(option, "options")) {
      flatten_config_options(*group, out);
    }
  }
}

std::optional<std::string> refuse_sign_in_prompt(std::string_view line) {
  // The prefix ends in a space and request() passes trimmed lines, so the sentence with no link
  // after it does not match. The text returned here becomes the error of the pending request.
  if (line.size() >= kSignInLinkPrefix.size() && line.starts_with(kSignInLinkPrefix)) return kSignInSentence;
  return std::nullopt;
}

}  // namespace agents::acp
