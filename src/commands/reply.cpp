/*
 * Turns a command's outcome into the text for the page and hands it on once. Prewritten JSON hides
 * in a binary value whose subtype tells it from ordinary binary data, so reply_text() can copy it
 * out without serializing it. Copies of a ReplyHandle share one slot, hence one answered flag.
 */
#include "commands/reply.h"
#include "base/json.h"

namespace commands {

namespace {

// Marks a binary value as JSON text written beforehand.
constexpr std::uint8_t kRawJsonSubtype = 0x4a;

}  // namespace

base::OrderedJson raw_json(std::string_view text) {
  return base::OrderedJson::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawJsonSubtype);
}

std::optional<std::string_view> raw_json_text(const base::OrderedJson& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kRawJsonSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string reply_text(const Reply& reply) {
  if (reply) {
    if (auto raw = raw_json_text(*reply)) return std::string(*raw);
    return base::compact(*reply);
  }
  return base::compact(base::OrderedJson(reply.error()));
}

ReplyHandle::ReplyHandle(ReplyCallback callback) : slot_(std::make_shared<Slot>()) {
  slot_->callback = std::move(callback);
}

bool ReplyHandle::send(Reply reply) const {
  if (!slot_) return false;
  // Of several racing senders, one sees false here and goes on. The flag is set before the
  // callback runs, so answered() can be true while the callback is still working.
  if (slot_->answered.exchange(true, std::memory_order_acq_rel)) return false;
  if (slot_->callback) slot_->callback(std::move(reply));
  return true;
}

bool ReplyHandle::answered() const { return slot_ && slot_->answered.load(std::memory_order_acquire); }

}  // namespace commands
