#pragma once
// One chat conversation sent to a model server on this machine, and its
// reply. Two wire forms (models/model_servers.h names the paths):
//   - OpenAI-style chat completions (messages_openai), for models whose api
//     is "openai";
//   - prompt-style generation (messages_generate), the form of the built-in
//     model, whole or streamed piece by piece (messages_generate_stream).
// Callers decide beforehand that the model is on-device
// (chat_models.h); every request is still held to this machine: no redirect
// is followed, no proxy is used and only loopback addresses are connected.
//
// A streamed reply is complete only when the server says so (a line with
// "done": true). A body that ends before that, breaks off, sends nothing for
// the idle limit or is still unfinished at the time limit is an error, never
// a shorter answer; a cancel from the caller ends it with the text received
// so far.
//
// The organizer asks with ask_local_model: one prompt, the whole reply.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "organizer/chat_models.h"

namespace platform {
class HttpPoster;
}

namespace organizer::chat {

// One message as the front end sends it.
struct WireMsg {
  std::string role;  // "system", "user", "assistant" or anything else
  std::string content;
  std::vector<std::string> images;  // plain base64 or data URLs
};

struct CompletionRequest {
  // The server's base URL as the caller wrote it: trailing "/" are dropped
  // from the request URL and kept in failure texts.
  std::string endpoint;
  std::string model;
  std::vector<WireMsg> messages;
  std::uint32_t max_tokens = 1024;
  float temperature = 0.4f;
  bool format_json = false;  // prompt-style only: ask for JSON output
  // Prompt-style: the whole exchange, whole or streamed (a stream that keeps
  // trickling does not outlast it). The OpenAI-style request always has 120 s.
  std::chrono::milliseconds timeout{120'000};
  // Streamed: the longest silence inside a reply before it counts as stalled.
  std::chrono::milliseconds idle_timeout{120'000};
};

// What the requests reach the outside through; tests put fakes here.
struct ModelServerSeams {
  platform::HttpPoster* http = nullptr;   // the system's when null
  std::function<void()> wake_llamacpp;    // models::wake_llamacpp when empty
};

// The conversation as one prompt: a lone user message is its content alone;
// otherwise "System: ", "Assistant: " or "User: " (every other role) before
// each content, two newlines after it, and a closing "Assistant:".
std::string prompt_transcript(const std::vector<WireMsg>& messages);

// The request bodies (stream false for the OpenAI form).
base::OrderedJson openai_body(const CompletionRequest& request);
base::OrderedJson generate_body(const CompletionRequest& request, bool stream);

// POST <endpoint>/v1/chat/completions; the reply is /choices/0/message/content
// trimmed (empty when absent). An endpoint holding "11436" first starts the
// llama.cpp unit. Errors: "model unreachable ({}) — endpoint {}", "bad model
// response: {}".
base::Result<std::string> messages_openai(const CompletionRequest& request, const ModelServerSeams& seams = {});

// POST <endpoint>/api/generate, stream false; the reply is "response"
// trimmed (empty when absent). Errors: "local model unreachable ({}) — is it
// running on {}?", "bad model response: {}".
base::Result<std::string> messages_generate(const CompletionRequest& request, const ModelServerSeams& seams = {});

// Receives each piece of a streamed reply, in order, on the caller's thread.
using TokenSink = std::function<void(std::string_view piece)>;
// True once the caller wants the reply stopped; asked after every line and
// while the server is silent.
using StopCheck = std::function<bool()>;

// POST <endpoint>/api/generate, stream true: every non-empty "response"
// piece goes to `on_token` and is added to the reply, which is returned
// untrimmed after the line with "done": true, or when `stop` says so (the
// text so far). Errors: the unreachable text; "model error: {}" for a line
// with an "error" text; reply_broke_off for a body that ends early, breaks
// off, stalls past idle_timeout or is unfinished at timeout ("no complete
// reply within {}").
base::Result<std::string> messages_generate_stream(const CompletionRequest& request, const TokenSink& on_token,
                                                   const StopCheck& stop, const ModelServerSeams& seams = {});

// "local model reply broke off ({}) — is it still running on {}?"
std::string reply_broke_off(std::string_view cause, std::string_view endpoint);
inline constexpr std::string_view kEndedEarly = "it ended before the model said it was done";

// "cloud model endpoints are unavailable — chat only talks to on-device
// model servers (refused \"{}\")."
std::string cloud_endpoint_refused(std::string_view endpoint);

// What the organizer asks: one user message, the whole reply.
struct LocalAsk {
  std::string prompt;
  std::string endpoint = std::string(kDefaultEndpoint);
  std::string model = std::string(kDefaultModelId);
  bool format_json = false;
  std::uint32_t max_tokens = 1024;
  float temperature = 0.4f;
  std::chrono::milliseconds timeout{120'000};
};

// messages_generate with the prompt as the one user message (so the server
// sees the prompt alone). An endpoint that is not on this machine is refused
// with cloud_endpoint_refused before anything is sent.
base::Result<std::string> ask_local_model(const LocalAsk& ask, const ModelServerSeams& seams = {});

}  // namespace organizer::chat
