#pragma once
// One command's answer: a JSON value, or a failure sentence that the front
// end shows as it is. A reply handle delivers exactly one answer to the
// caller's callback, whichever thread sends it; later sends are ignored.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace commands {

using Reply = std::expected<base::OrderedJson, std::string>;
using ReplyCallback = std::function<void(Reply)>;

// The reply as sent to the front end: compact JSON of the value, or the
// sentence as a JSON string. Text that is not UTF-8 is written with U+FFFD.
// A raw_json value is sent as its text, unchanged.
std::string reply_text(const Reply& reply);

// A value whose JSON text is already written, for replies too large to
// build as a JSON value first (a listing of tens of thousands of notes is
// several times faster written straight as text). The text must be valid
// compact JSON; reply_text() sends it as it is.
base::OrderedJson raw_json(std::string_view text);
// The text of a raw_json value; none for any other value.
std::optional<std::string_view> raw_json_text(const base::OrderedJson& value);

class ReplyHandle {
 public:
  ReplyHandle() = default;
  explicit ReplyHandle(ReplyCallback callback);

  // Sends the answer; true when this was the first one. A handle without a
  // callback, or one already answered, drops the reply.
  bool send(Reply reply) const;
  bool answered() const;

 private:
  struct Slot {
    ReplyCallback callback;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<Slot> slot_;
};

// Turns a body's result into a reply: a value through `to_json`, a failure
// as its sentence.
template <class T, class F>
Reply reply_from(base::Result<T> result, F&& to_json) {
  if (!result) return std::unexpected(std::move(result.error()));
  return base::OrderedJson(to_json(*result));
}
inline Reply reply_from(base::Status status) {
  if (!status) return std::unexpected(std::move(status.error()));
  return base::OrderedJson(nullptr);
}
inline Reply reply_from(base::Result<std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return base::OrderedJson(std::move(*result));
}

}  // namespace commands
