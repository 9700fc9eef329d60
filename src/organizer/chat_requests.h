#pragma once
// The chat window's requests to on-device models: one whole reply
// (chat_messages) or a reply streamed piece by piece (chat_messages_stream).
//
// Chat only talks to on-device model servers: an endpoint not on this
// machine is refused first, then a model the chat model registry does not
// list as on-device at that endpoint (chat_models.h) — with a sentence that
// says so when the conversation carries secret-shaped content. While the
// compute queue's guardrails are on (the active vault's settings), a request
// waits for admission (models/compute_queue.h) and holds its ticket while
// the model generates; with them off it goes straight to the server.
//
// While a request is in flight, from before the first check to its answer,
// the organizer's count of chat requests is raised, so the organizer starts
// no work of its own meanwhile.
//
// A streamed request's cancel mark (the queue's aborted set) is cleared when
// the request ends, whatever the outcome, so a later request reusing its id
// is not cut off.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "models/compute_queue.h"
#include "organizer/chat_completions.h"
#include "organizer/organizer_handle.h"

namespace store {
class CorpusState;
}

namespace organizer::chat {

inline constexpr std::string_view kSecretShapedRefused =
    "This conversation carries secret-shaped content and can't be sent to a remote model — switch to a local "
    "model to continue.";
inline constexpr std::string_view kCloudModelRefused =
    "Cloud model execution is unavailable — switch to an on-device model to continue.";

// The front end's arguments; absent ones take the defaults noted.
struct ChatArgs {
  std::vector<WireMsg> messages;
  std::optional<std::string> endpoint;    // kDefaultEndpoint
  std::optional<std::string> model;       // kDefaultModelId
  std::optional<std::string> api;         // "generate"; exactly "openai" picks that form (whole replies only)
  std::optional<bool> format_json;        // false
  std::optional<float> temperature;       // 0.4
  std::optional<std::uint32_t> max_tokens;  // 1024
  std::optional<std::string> request_id;  // a new random UUID
};

// What a request works with besides its arguments.
struct ChatServices {
  // The organizer, which holds back its own work while a request holds a
  // foreground use of it; none to hold nothing.
  std::optional<organizer::OrganizerHandle> organizer;
  // The vault registry, for the compute knobs of the active vault.
  std::shared_ptr<store::CorpusState> roots;
  std::shared_ptr<models::compute::Shared> queue;
  models::compute::MemoryReader read_memory;  // models::compute::read_memory when empty
  ModelServerSeams servers;
  // The server's time limits (120 s each unless a test says otherwise).
  std::chrono::milliseconds timeout{120'000};
  std::chrono::milliseconds idle_timeout{120'000};
};

base::Result<std::string> chat_messages(const ChatArgs& args, const ChatServices& services);

// Each piece goes to `on_token` as it arrives; the whole reply is returned
// at the end. Always the prompt-style form.
base::Result<std::string> chat_messages_stream(const ChatArgs& args, const TokenSink& on_token,
                                               const ChatServices& services);

// generate_image: no provider is ever contacted; the sentence says whether
// the prompt carried protected content.
base::Status generate_image(std::string_view prompt);
inline constexpr std::string_view kImagePromptProtected =
    "That prompt carries protected content; provider-backed image generation is unavailable.";
inline constexpr std::string_view kImageUnavailable =
    "Provider-backed image generation is unavailable; no provider account was used.";

// A version 4 UUID, lower case with hyphens.
std::string new_request_id();

}  // namespace organizer::chat
