/*
 * Takes a chat request from the front end's arguments to a model server's reply. prepare fills in
 * the defaults, refuse_unless_on_device checks the result, admit waits for a compute ticket where
 * one is needed, and only then is the request sent. A refused request therefore never reaches the
 * queue. The streamed form also ties the queue's abort mark to the request through its id. Image
 * requests end in a refusal here, and new_request_id supplies ids for callers that give none.
 */
#include "organizer/chat_requests.h"

#include <optional>

#include "base/random.h"
#include "models/compute_knobs.h"
#include "models/memory_reading.h"
#include "models/model_store.h"
#include "store/secret_remote.h"

namespace organizer::chat {

namespace {

// The refusals every chat request passes first, in this order. Nothing is
// read from the registry for an endpoint that is refused outright.
base::Status refuse_unless_on_device(const std::string& endpoint, const std::string& model,
                                     const std::vector<WireMsg>& messages) {
  if (!endpoint_is_local(endpoint)) return base::fail(cloud_endpoint_refused(endpoint));
  if (model_is_local(model, endpoint)) return {};
  // The request is refused from here on whatever the messages hold; the scan only picks the
  // sentence, and one blocked message is enough.
  for (const WireMsg& message : messages) {
    if (store::secret::blocked_for_remote(message.content)) return base::fail(std::string(kSecretShapedRefused));
  }
  return base::fail(std::string(kCloudModelRefused));
}

// The id travels with the request because admission, the stop check and clear_abort must all name
// the same one, and a generated id is kept nowhere else.
struct Prepared {
  CompletionRequest request;
  std::string request_id;
};

Prepared prepare(const ChatArgs& args, const ChatServices& services) {
  Prepared p;
  p.request.endpoint = args.endpoint.value_or(std::string(kDefaultEndpoint));
  p.request.model = args.model.value_or(std::string(kDefaultModelId));
  p.request.messages = args.messages;
  p.request.format_json = args.format_json.value_or(false);
  p.request.temperature = args.temperature.value_or(0.4f);
  p.request.max_tokens = args.max_tokens.value_or(1024);
  p.request.timeout = services.timeout;
  p.request.idle_timeout = services.idle_timeout;
  p.request_id = args.request_id.value_or(new_request_id());
  return p;
}

// Waits for admission when the guardrails are on: a ticket, none when the
// queue is not used, or the queue's sentence.
base::Result<std::optional<models::compute::Ticket>> admit(const Prepared& p, const ChatServices& services) {
  models::compute::Knobs knobs = models::compute::knobs_from(services.roots);
  // This is a success holding no ticket, which callers must keep apart from an error: they go on
  // to the server without waiting.
  if (!knobs.guardrails || !services.queue) return std::optional<models::compute::Ticket>();
  // A model whose footprint is not known is admitted under the size set in the knobs.
  std::uint64_t footprint = models::model_footprint_mb(p.request.model).value_or(knobs.default_footprint_mb);
  models::compute::MemoryReader reader = services.read_memory;
  if (!reader) reader = [] { return models::compute::read_memory(); };
  auto ticket = services.queue->acquire(p.request_id, p.request.model, footprint, knobs, reader);
  if (!ticket) return std::unexpected(std::move(ticket.error()));
  return std::optional<models::compute::Ticket>(std::move(*ticket));
}

}  // namespace

base::Result<std::string> chat_messages(const ChatArgs& args, const ChatServices& services) {
  // The organizer holds back its own work until this request has its answer.
  std::optional<organizer::ForegroundUse> held;
  // Declared before the ticket and so destroyed after it: the ticket is given back before the
  // organizer's hold ends.
  if (services.organizer) held.emplace(*services.organizer);
  Prepared p = prepare(args, services);
  // `refused` is a status that holds success when the request may go on, so !refused is the case
  // of a refusal.
  if (auto refused = refuse_unless_on_device(p.request.endpoint, p.request.model, p.request.messages); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  auto ticket = admit(p, services);
  if (!ticket) return std::unexpected(std::move(ticket.error()));
  // The ticket is released when this returns, whatever the outcome.
  if (args.api.value_or("generate") == "openai") return messages_openai(p.request, services.servers);
  return messages_generate(p.request, services.servers);
}

base::Result<std::string> chat_messages_stream(const ChatArgs& args, const TokenSink& on_token,
                                               const ChatServices& services) {
  // The organizer holds back its own work until this request has its answer.
  std::optional<organizer::ForegroundUse> held;
  if (services.organizer) held.emplace(*services.organizer);
  Prepared p = prepare(args, services);
  if (auto refused = refuse_unless_on_device(p.request.endpoint, p.request.model, p.request.messages); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  // Declared outside the block so that the reply or error survives the ticket, which must be gone
  // before the abort mark is cleared.
  base::Result<std::string> result;
  {
    auto ticket = admit(p, services);
    if (!ticket) {
      result = std::unexpected(std::move(ticket.error()));
    } else {
      StopCheck stop;
      if (services.queue) {
        // The lambda holds a bare queue pointer and a reference to the id. Both stay valid because
        // `services` and `p` outlive the call that uses it. Without a queue `stop` stays empty.
        stop = [queue = services.queue.get(), &id = p.request_id] { return queue->is_aborted(id); };
      }
      result = messages_generate_stream(p.request, on_token, stop, services.servers);
    }
  }  // the ticket, if one was taken, is released here
  // Reached after a failed admission as well as after a reply, so neither leaves a mark behind.
  if (services.queue) services.queue->clear_abort(p.request_id);
  return result;
}

base::Status generate_image(std::string_view prompt) {
  if (store::secret::blocked_for_remote(prompt)) return base::fail(std::string(kImagePromptProtected));
  return base::fail(std::string(kImageUnavailable));
}

std::string new_request_id() {
  std::uint8_t bytes[16];
  base::random_bytes(bytes, sizeof bytes);
  // The high half of byte 6 becomes the version digit 4 and the low half stays random: 0xab turns
  // into 0x4b.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  // The top two bits of byte 8 become 10, the UUID variant, so its first digit is 8, 9, a or b:
  // 0xff turns into 0xbf.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
    // in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0f]);
  }
  return out;
}

}  // namespace organizer::chat
