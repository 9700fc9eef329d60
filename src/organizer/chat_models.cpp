/*
 * Turns the model store's registry into a list of chat models and decides from that list whether a
 * model and endpoint pair counts as on-device. load_chat_models joins each model entry with its
 * provider's settings, and chat_models_or_default puts the built-in list in its place when nothing
 * usable comes back. model_is_local first judges the URL's text with endpoint_is_local, then
 * searches the list. Bad input ends as an empty optional or false, so callers get no reason for
 * it.
 */
#include "organizer/chat_models.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <system_error>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "models/model_store.h"
#include "platform/path_ops.h"
#include "platform/readers.h"

namespace organizer::chat {

namespace {

// The providers model_is_local accepts. A registry entry with another provider text is still
// listed, but counts as remote.
constexpr std::array<std::string_view, 3> kOnDeviceProviders = {"llamacpp", "ollama", "mlx"};

std::string provider_label(std::string_view provider) {
  if (provider == "mlx") return "MLX";
  if (provider == "llamacpp") return "llama.cpp";
  return std::string(provider);
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// Two texts name one model folder when they match once trailing "/" are
// dropped, or when both resolve to the same existing folder.
bool same_model_folder(std::string_view a, std::string_view b) {
  std::string_view left = without_trailing_slashes(a);
  std::string_view right = without_trailing_slashes(b);
  // Equal text is enough even for a folder that does not exist; the file system is asked only when
  // the texts differ.
  if (left == right) return true;
  std::error_code ec_left;
  std::error_code ec_right;
  auto canonical_left = platform::files::canonical(std::filesystem::path(std::string(left)), ec_left);
  auto canonical_right = platform::files::canonical(std::filesystem::path(std::string(right)), ec_right);
  // A path that cannot be resolved counts as a different folder, not as an error.
  if (ec_left || ec_right) return false;
  return canonical_left == canonical_right;
}

// The pointer refers into `object` and is valid only as long as that is. A value that is not an
// object gives null just like a missing key, so callers need not check the type first.
const base::Json* member(const base::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A value of another type reads as absent, so the callers' defaults apply to it too.
std::optional<std::string> string_member(const base::Json& object, const char* key) {
  const base::Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only a JSON true counts; 1 or "true" reads as false.
bool true_member(const base::Json& object, const char* key) {
  const base::Json* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

base::OrderedJson to_json(const ChatModel& model) {
  base::OrderedJson out;
  out["id"] = model.id;
  out["label"] = model.label;
  out["provider"] = model.provider;
  out["endpoint"] = model.endpoint;
  out["api"] = model.api;
  out["vision"] = model.vision;
  out["isDefault"] = model.is_default;
  out["localDefault"] = model.local_default;
  return out;
}

// model_is_local searches this list too when the registry is unusable, so then this id at this
// endpoint is the one pair that passes.
std::vector<ChatModel> default_chat_models() {
  ChatModel model;
  model.id = std::string(kDefaultModelId);
  model.provider = "mlx";
  model.label = model.id + " \u00b7 " + provider_label(model.provider);
  model.endpoint = std::string(kDefaultEndpoint);
  model.api = "generate";
  model.vision = true;
  model.is_default = true;
  model.local_default = true;
  return {model};
}

std::optional<std::vector<ChatModel>> load_chat_models(const ServedMlxModel& served) {
  // The store owns where its registry lives.
  auto registry_file = models::registry_path();
  if (!registry_file) return std::nullopt;
  auto text = platform::files::read_utf8_file(*registry_file);
  if (!text) return std::nullopt;
  // The registry is written by the model installer, never by hand; a file
  // with a repeated key is still read, as the installer's reader would.
  auto parsed = base::parse_strict(*text, {.allow_duplicate_keys = true});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const base::Json& registry = *parsed;
  const base::Json* providers = member(registry, "providers");
  const base::Json* models = member(registry, "models");
  // "providers" only has to be present: if it is not an object, each lookup in it finds nothing
  // and the models take the default endpoint and api.
  if (providers == nullptr || models == nullptr || !models->is_array()) return std::nullopt;

  std::optional<std::string> served_path = served ? served() : std::nullopt;
  std::vector<ChatModel> out;
  bool default_seen = false;
  for (const base::Json& entry : *models) {
    if (!entry.is_object()) continue;
    auto kind = string_member(entry, "kind");
    auto id = string_member(entry, "id");
    if (!kind || *kind != "llm-chat" || !id) continue;
    ChatModel model;
    model.id = *id;
    model.provider = string_member(entry, "provider").value_or("mlx");
    const base::Json* provider = member(*providers, model.provider.c_str());
    // Stands in for a provider without settings: a null JSON value has no members, so every lookup
    // below falls back to its default.
    static const base::Json kNone;
    const base::Json& settings = provider != nullptr ? *provider : kNone;
    model.endpoint = string_member(settings, "endpoint").value_or(std::string(kDefaultEndpoint));
    auto api = string_member(settings, "api");
    // A substring test: "openai-chat" selects "openai", while "OpenAI" or no text at all selects
    // "generate".
    model.api = api && api->find("openai") != std::string::npos ? "openai" : "generate";
    bool provider_default = true_member(settings, "default");
    // The default mark sits on the provider, so several models may share it; only the first in
    // file order becomes the default.
    model.is_default = provider_default && !default_seen;
    default_seen = default_seen || provider_default;
    model.vision = true_member(entry, "vision");
    model.label = model.id + " \u00b7 " + provider_label(model.provider);
    auto path = string_member(entry, "path");
    if (model.provider == "mlx" && path) {
      // A known served path decides alone. Without one the default model is taken as the served
      // one, so is_default must be set before this.
      model.local_default = served_path ? same_model_folder(*path, *served_path) : model.is_default;
    }
    out.push_back(std::move(model));
  }
  if (out.empty()) return std::nullopt;
  bool any_default = false;
  for (const ChatModel& model : out) any_default = any_default || model.is_default;
  // The loop marks at most one default, so after this exactly one model carries it. front() relies
  // on the empty check above.
  if (!any_default) out.front().is_default = true;
  return out;
}

std::vector<ChatModel> chat_models_or_default(const ServedMlxModel& served) {
  auto loaded = load_chat_models(served);
  return loaded ? std::move(*loaded) : default_chat_models();
}

bool endpoint_is_local(std::string_view endpoint) {
  std::string_view text = base::trim(endpoint);
  std::string_view rest;
  if (text.starts_with("http://")) {
    rest = text.substr(7);
  } else if (text.starts_with("https://")) {
    rest = text.substr(8);
  } else {
    return false;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::size_t at = authority.rfind('@');
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host;
  if (host_port.starts_with('[')) {
    // The brackets are handled apart because the first ":" of an IPv6 address would be taken for
    // the port separator: "[::1]:11435" gives "::1".
    host = host_port.substr(1);
    host = host.substr(0, host.find(']'));
  } else {
    host = host_port.substr(0, host_port.find(':'));
  }
  if (base::ascii_lower(host) == "localhost") return true;
  // inet_pton needs a terminated string, which a view into the URL does not give.
  std::string address(host);
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    // s_addr is in network byte order, so its first byte in memory is the first number of the
    // address on any processor.
    return reinterpret_cast<const unsigned char*>(&v4.s_addr)[0] == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  }
  return false;
}

bool model_is_local(std::string_view model_id, std::string_view endpoint) {
  if (!endpoint_is_local(endpoint)) return false;
  // Locality reads only ids, endpoints and providers, so the launch agent
  // (which only decides local_default) is not asked.
  std::string_view wanted = without_trailing_slashes(endpoint);
  for (const ChatModel& model : chat_models_or_default()) {
    if (model.id != model_id || without_trailing_slashes(model.endpoint) != wanted) continue;
    for (std::string_view provider : kOnDeviceProviders) {
      if (model.provider == provider) return true;
    }
  }
  return false;
}

}  // namespace organizer::chat
