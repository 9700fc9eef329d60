// The chat window's commands that talk to on-device models directly:
// chat_models, chat_messages, chat_messages_stream (its pieces through the
// onToken channel) and generate_image. The bodies are organizer/chat_*.h.
#include "base/json.h"
#include "commands/command_table.h"
#include "models/compute_queue.h"
#include "models/mlx_unit.h"
#include "organizer/chat_models.h"
#include "organizer/chat_requests.h"
#include "organizer/organizer_state.h"
#include "store/corpus_state.h"

namespace commands {

// A message of the conversation: role and content required texts, images an
// optional list of texts; other keys are ignored.
template <>
struct ArgType<organizer::chat::WireMsg> {
  // Stops at the first problem, with role checked before content: {"content": "hi"} fails with
  // "missing field `role`", and so does an empty object.
  static base::Result<organizer::chat::WireMsg> read(const Json& v) {
    if (!v.is_object()) return base::fail(invalid_type(v, "struct WireMsg"));
    organizer::chat::WireMsg message;
    // Each pair joins a key to the member it fills, so both required texts share one set of
    // checks.
    for (auto [key, out] : {std::pair{"role", &message.role}, std::pair{"content", &message.content}}) {
      auto found = v.find(key);
      if (found == v.end()) return base::fail(std::string("missing field `") + key + "`");
      auto text = ArgType<std::string>::read(*found);
      if (!text) return base::fail(std::move(text.error()));
      *out = std::move(*text);
    }
    // A null counts as absent and leaves the message's images as they were constructed; any other
    // value must be a list of texts.
    if (auto images = v.find("images"); images != v.end() && !images->is_null()) {
      auto list = ArgType<std::vector<std::string>>::read(*images);
      if (!list) return base::fail(std::move(list.error()));
      message.images = std::move(*list);
    }
    return message;
  }
};

namespace {

using organizer::chat::ChatArgs;

// Reads the arguments shared by both chat commands, in a fixed order, and returns the first error,
// so with several bad arguments the earliest one read is reported. With with_api false the "api"
// key is not looked at and args.api keeps its initial value.
base::Result<ChatArgs> read_chat_args(const Call& call, bool with_api) {
  ChatArgs args;
  auto messages = call.arg<std::vector<organizer::chat::WireMsg>>("messages");
  if (!messages) return std::unexpected(std::move(messages.error()));
  args.messages = std::move(*messages);
  // Reads one optional text into the given field; an absent one is a success that stores an empty
  // optional.
  auto text = [&call](std::string_view key, std::optional<std::string>& out) -> base::Status {
    auto value = call.arg<std::optional<std::string>>(key);
    if (!value) return std::unexpected(std::move(value.error()));
    out = std::move(*value);
    return {};
  };
  if (auto read = text("endpoint", args.endpoint); !read) return std::unexpected(std::move(read.error()));
  if (auto read = text("model", args.model); !read) return std::unexpected(std::move(read.error()));
  if (with_api) {
    if (auto read = text("api", args.api); !read) return std::unexpected(std::move(read.error()));
  }
  auto format_json = call.arg<std::optional<bool>>("formatJson");
  if (!format_json) return std::unexpected(std::move(format_json.error()));
  args.format_json = *format_json;
  auto temperature = call.arg<std::optional<double>>("temperature");
  if (!temperature) return std::unexpected(std::move(temperature.error()));
  // Assigned only when a number was sent, so otherwise the field keeps its initial value. The JSON
  // double is narrowed to float: 0.7 becomes the nearest float, not exactly the same number.
  if (*temperature) args.temperature = static_cast<float>(**temperature);
  // Read as an unsigned 32-bit number, so the argument reader, not the chat code, has to turn away
  // values outside that type.
  auto max_tokens = call.arg<std::optional<std::uint32_t>>("maxTokens");
  if (!max_tokens) return std::unexpected(std::move(max_tokens.error()));
  args.max_tokens = *max_tokens;
  if (auto read = text("requestId", args.request_id); !read) return std::unexpected(std::move(read.error()));
  return args;
}

// The request's services from the process-wide states; the organizer and
// the compute queue must be registered, the vault registry may be missing
// (the knobs then take their defaults).
base::Result<organizer::chat::ChatServices> chat_services(const Call& call) {
  // The names given here appear in the failure sentence when the state is missing.
  auto organizer = call.state<organizer::OrganizerState>("organizer");
  if (!organizer) return std::unexpected(std::move(organizer.error()));
  auto queue = call.state<models::compute::ComputeState>("compute");
  if (!queue) return std::unexpected(std::move(queue.error()));
  organizer::chat::ChatServices services;
  services.organizer = (*organizer)->handle;
  services.queue = (*queue)->shared();
  // find() rather than state(): a missing registry gives a null pointer instead of failing the
  // request.
  services.roots = call.host().states().find<store::CorpusState>();
  // The organizer's state outlives the request: it is process-wide.
  return services;
}

Reply chat_reply(base::Result<std::string> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return base::OrderedJson(std::move(*reply));
}

Reply chat_messages(Call& call) {
  // Arguments are read before the services are looked up, so a malformed request gets its argument
  // error even when a state is missing.
  auto args = read_chat_args(call, true);
  if (!args) return std::unexpected(std::move(args.error()));
  auto services = chat_services(call);
  if (!services) return std::unexpected(std::move(services.error()));
  return chat_reply(organizer::chat::chat_messages(*args, *services));
}

Reply chat_messages_stream(Call& call) {
  auto args = read_chat_args(call, false);
  if (!args) return std::unexpected(std::move(args.error()));
  // A required argument, unlike the optional texts: without a usable channel the command fails
  // before any model work begins.
  auto on_token = call.channel("onToken");
  if (!on_token) return std::unexpected(std::move(on_token.error()));
  auto services = chat_services(call);
  if (!services) return std::unexpected(std::move(services.error()));
  // A piece the window cannot take is dropped; the whole reply still comes.
  auto send = [&on_token](std::string_view piece) { (void)on_token->send(base::OrderedJson(std::string(piece))); };
  // The send callback refers to the local on_token, so it is valid only until this call returns.
  // The final reply is the result of the whole run, separate from the pieces already sent.
  return chat_reply(organizer::chat::chat_messages_stream(*args, send, *services));
}

// Takes no arguments and touches no state; the current MLX model is handed over as a callback, so
// chat_models_or_default decides whether to ask for it.
Reply chat_models() {
  base::OrderedJson list = base::OrderedJson::array();
  for (const organizer::chat::ChatModel& model :
       organizer::chat::chat_models_or_default([] { return models::current_mlx_model(); })) {
    list.push_back(organizer::chat::to_json(model));
  }
  return list;
}

}  // namespace

void register_chat_commands(CommandTable& table) {
  table.add("chat_models", handler(chat_models));
  // The two chat commands take the Call directly because their arguments are gathered into one
  // ChatArgs, while the others let handler() read one parameter at a time.
  table.add("chat_messages", "chat worker: {}", chat_messages);
  table.add("chat_messages_stream", "chat stream worker: {}", chat_messages_stream);
  // Its state argument (the agent runs' state) is not used.
  table.add("generate_image", "image worker: {}",
            handler([](std::string, std::string, std::string, std::string prompt,
                       std::string) { return organizer::chat::generate_image(prompt); },
                    arg<std::string>("requestId"), arg<std::string>("root"), arg<std::string>("slug"),
                    arg<std::string>("prompt"), arg<std::string>("engine")));
}

}  // namespace commands
