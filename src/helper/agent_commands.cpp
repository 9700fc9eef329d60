/*
 * Answers the helper's commands for agent runs, detection, model lists and usage. Each handler
 * first takes its required text arguments and passes their error on unchanged, then calls the
 * library and wraps its result, a library failure becoming a 400. The run and cancel handlers
 * share the helper's state: the run holds its request id in in_flight, and both go through the
 * running children of the providers. The other handlers take nothing from the helper.
 * add_agent_commands ties the handlers to their names and says which of them wait for the secure
 * notes.
 */
#include "helper/agent_commands.h"

#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <string>

#include "agents/detection.h"
#include "agents/model_discovery.h"
#include "agents/one_shot_run.h"
#include "agents/running_children.h"
#include "base/json.h"
#include "helper/helper_state.h"
#include "models/usage_report.h"

namespace helper {

namespace {

// The helper's replies sort their keys, whatever order the library gives.
base::Json sorted(const base::OrderedJson& value) { return base::Json(value); }

// Arguments that are not an object count as having no members, so callers need no check of their
// own. The pointer leads into args and lives no longer than it. A member that is present but JSON
// null gives a non-null pointer, which the callers' type checks then treat as absent.
const base::Json* member(const base::Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// A value of another type is ignored without an error, but an empty string counts as given.
std::optional<std::string> optional_text(const base::Json& args, std::string_view key) {
  const base::Json* value = member(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// True only for the JSON value true: a string "true" is no refresh.
bool flag(const base::Json& args, std::string_view key) {
  const base::Json* value = member(args, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// A JSON integer from 0 up; anything else counts as absent.
std::optional<std::uint64_t> optional_count(const base::Json& args, std::string_view key) {
  const base::Json* value = member(args, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // An integer can also be stored as signed, for instance when the value was built in code; the
  // sign is tested before the cast, as -1 would turn into a huge count.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  // -5, 30000.0 and the string "30000" all end here.
  return std::nullopt;
}

// Runs one prompt to its end and answers with the text. All checks of the arguments come before
// the reservation, so a refused request never occupies an id.
RpcResult complete(Helper& helper, const base::Json& args) {
  std::string fields[4];
  const char* keys[4] = {"requestId", "provider", "model", "prompt"};
  for (int i = 0; i < 4; ++i) {
    auto value = required_text_arg(args, keys[i]);
    if (!value) return std::unexpected(value.error());
    fields[i] = std::move(*value);
  }
  // The names bind to the array by position, so their order must stay that of keys above.
  const auto& [request_id, provider_name, model, prompt] = fields;
  // Only a non-empty array is refused; a client may send an empty list or null.
  if (const base::Json* images = member(args, "images"); images && images->is_array() && !images->empty()) {
    return rpc_fail(400, std::string(kNoImages));
  }
  // Taking the id is the test for a run in flight as well, so two requests with the same id cannot
  // both get past this line.
  auto reservation = helper.in_flight.reserve(request_id);
  if (!reservation) return rpc_fail(409, fmt::format("a run is already in flight for \"{}\"", request_id));

  auto answer = agents::complete_connected(helper.providers->running(), request_id, provider_name, model, prompt,
                                             optional_count(args, "timeoutMs"), optional_text(args, "reasoningEffort"),
                                             optional_text(args, "serviceTier"), {},
                                             agents::default_one_shot_services());
  // The id is free again before the reply goes out.
  reservation.reset();
  if (!answer) return rpc_fail(400, std::move(answer.error()));
  return base::Json(std::move(*answer));
}

RpcResult cancel(Helper& helper, const base::Json& args) {
  auto request_id = required_text_arg(args, "requestId");
  if (!request_id) return std::unexpected(request_id.error());
  // The outcome is not looked at: the reply is null whether or not a child was running under the
  // id.
  agents::cancel_run(*helper.providers->running(), *request_id);
  return base::Json(nullptr);
}

RpcResult detect(Helper&, const base::Json& args) {
  auto provider_name = required_text_arg(args, "provider");
  if (!provider_name) return std::unexpected(provider_name.error());
  auto record = agents::detect(*provider_name);
  if (!record) return rpc_fail(400, std::move(record.error()));
  return sorted(agents::to_json(*record));
}

RpcResult models(Helper&, const base::Json& args) {
  auto provider_name = required_text_arg(args, "provider");
  if (!provider_name) return std::unexpected(provider_name.error());
  auto list = agents::catalog::discover(*provider_name, flag(args, "refresh"));
  if (!list) return rpc_fail(400, std::move(list.error()));
  // Made an array up front, so a provider without models answers [] and not null.
  base::Json out = base::Json::array();
  for (const auto& model : *list) out.push_back(sorted(agents::catalog::to_json(model)));
  return out;
}

RpcResult model_usage(Helper&, const base::Json& args) {
  auto range = required_text_arg(args, "range");
  if (!range) return std::unexpected(range.error());
  auto report = models::usage::model_usage_blocking(*range, flag(args, "refresh"));
  if (!report) return rpc_fail(400, std::move(report.error()));
  return sorted(models::usage::to_json(*report));
}

}  // namespace

void add_agent_commands(RpcCommands& commands) {
  // Agent prompts are checked against the secure notes' fingerprints, which
  // the vault's opening registers: runs wait for it. Listing and detection
  // touch no note.
  commands.add("cli_complete", complete, SecureNotes::needed);
  // Carries only an id and no prompt, so a cancel need not wait for the vault.
  commands.add("cli_cancel", cancel, SecureNotes::not_needed);
  commands.add("cli_detect", detect, SecureNotes::not_needed);
  commands.add("cli_models", models, SecureNotes::not_needed);
  // The helper runs no on-device chat, so it offers no model to chat with.
  commands.add("chat_models", [](Helper&, const base::Json&) -> RpcResult { return base::Json::array(); },
               SecureNotes::not_needed);
  commands.add("model_usage", model_usage, SecureNotes::not_needed);
}

}  // namespace helper
