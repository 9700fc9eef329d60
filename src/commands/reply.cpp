#include "commands/reply.h"

namespace commands {

std::string reply_text(const Reply& reply) {
  constexpr auto replace = nlohmann::detail::error_handler_t::replace;
  if (reply) return reply->dump(-1, ' ', false, replace);
  return base::OrderedJson(reply.error()).dump(-1, ' ', false, replace);
}

ReplyHandle::ReplyHandle(ReplyCallback callback) : slot_(std::make_shared<Slot>()) {
  slot_->callback = std::move(callback);
}

bool ReplyHandle::send(Reply reply) const {
  if (!slot_) return false;
  if (slot_->answered.exchange(true, std::memory_order_acq_rel)) return false;
  if (slot_->callback) slot_->callback(std::move(reply));
  return true;
}

bool ReplyHandle::answered() const { return slot_ && slot_->answered.load(std::memory_order_acquire); }

}  // namespace commands
