#pragma once
// The on-device chat models and whether a model runs on this machine.
//
// The list comes from the local model store's registry,
// "$HOME/.tavrin/ai/registry.json" (models::registry_path, whose format
// and writing models/model_store.h owns), or, when that gives nothing usable, from
// the built-in one-model list. Nothing is cached: every call reads the
// registry again, so a model installed or removed shows at the next call.
//
// model_is_local is the gate every AI-scoped vault access and every chat
// request goes through: true only for a registered on-device model served at
// a loopback address. None of these functions fails; a registry that cannot
// be used counts as absent.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace organizer::chat {

inline constexpr std::string_view kDefaultModelId = "gemma-3-12b-it-qat-4bit";
inline constexpr std::string_view kDefaultEndpoint = "http://localhost:11435";

struct ChatModel {
  std::string id;
  std::string label;     // id, " · ", the provider's label
  std::string provider;  // "mlx", "llamacpp", "ollama" or the registry's text
  std::string endpoint;
  std::string api;  // "openai" or "generate"
  bool vision = false;
  bool is_default = false;
  bool local_default = false;  // the model the MLX launch agent serves
};

// Keys in field order: id, label, provider, endpoint, api, vision,
// isDefault, localDefault.
base::OrderedJson to_json(const ChatModel& model);

// The built-in list: the one MLX model at kDefaultEndpoint.
std::vector<ChatModel> default_chat_models();

// The model folder the MLX launch agent serves, when it can be asked.
using ServedMlxModel = std::function<std::optional<std::string>()>;

// The registry's chat models (entries of kind "llm-chat" with a text id, in
// file order), or none when HOME is unset, the file is missing or not JSON,
// lacks "providers", or has no usable "models" array. `served` is asked once
// and only decides `local_default`; without it no path is known.
std::optional<std::vector<ChatModel>> load_chat_models(const ServedMlxModel& served = {});

// load_chat_models, else the built-in list.
std::vector<ChatModel> chat_models_or_default(const ServedMlxModel& served = {});

// True for an http:// or https:// URL (trimmed; scheme case-sensitive) whose
// host, after any user information, is "localhost" in any letter case, a
// dotted IPv4 address 127.x.y.z, or the bracketed IPv6 loopback [::1].
bool endpoint_is_local(std::string_view endpoint);

// True when the endpoint is local and the chat model list holds a model with
// exactly this id at the same endpoint (trailing "/" ignored on both sides)
// whose provider is "llamacpp", "ollama" or "mlx". Any other pair is remote.
bool model_is_local(std::string_view model_id, std::string_view endpoint);

}  // namespace organizer::chat
