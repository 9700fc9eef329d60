#include "desktop/bridge_trace.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/path_ops.h"

namespace desktop {

BridgeTrace::BridgeTrace() {
  const auto path = platform::process_getenv("VELKIN_BRIDGE_TRACE");
  if (!path || path->empty()) return;
  file_ = platform::files::open_path(*path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (!file_) std::fprintf(stderr, "velkin: bridge trace %s unavailable (%s)\n", path->c_str(), std::strerror(errno));
}

BridgeTrace::~BridgeTrace() = default;

std::int64_t BridgeTrace::now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(base::real_clock().wall_now().time_since_epoch())
      .count();
}

void BridgeTrace::write(const base::OrderedJson& line, std::string_view reply) {
  // Each line carries the wall-clock time it was written ("at", Unix ms), so
  // a start-up can be laid beside the page's own timeline and the time the
  // process began.
  const std::int64_t at = now_ms();
  std::string text = base::compact(line);
  text.pop_back();
  if (!reply.empty()) {
    text += ",\"reply\":";
    text += reply;
  }
  text += ",\"at\":";
  text += std::to_string(at);
  text += "}\n";
  std::lock_guard lock(mutex_);
  if (!file_) return;
  (void)platform::files::write_all(file_.get(), text);
}

void BridgeTrace::received(std::string_view window, std::string_view command) {
  if (!enabled()) return;
  write({{"kind", "received"}, {"window", window}, {"cmd", command}});
}

void BridgeTrace::call(std::string_view window, std::string_view command, bool ok, std::string_view reply_text) {
  if (!enabled()) return;
  base::OrderedJson line{{"kind", "call"}, {"window", window}, {"cmd", command}, {"ok", ok}};
  // A reply that is JSON already goes in as it came: parsing a vault's
  // listing into a value to write it out again held up the worker that
  // answers the page, and built a value many times the reply's size. (A
  // line break outside its strings would split the line: such text is
  // written again.)
  if (!reply_text.empty() && reply_text.find_first_of("\r\n") == std::string_view::npos &&
      base::OrderedJson::accept(reply_text)) {
    return write(line, reply_text);
  }
  auto reply = base::OrderedJson::parse(reply_text, nullptr, false);
  // Text that is not JSON at all is kept as a string, so the line still reads.
  line["reply"] = reply.is_discarded() ? base::OrderedJson(std::string(reply_text)) : std::move(reply);
  write(line);
}

void BridgeTrace::event(std::string_view window, std::string_view event, const base::OrderedJson& payload) {
  if (!enabled()) return;
  write({{"kind", "event"}, {"window", window}, {"event", event}, {"payload", payload}});
}

void BridgeTrace::channel(std::string_view window, std::uint64_t channel, const base::OrderedJson& message,
                          std::int64_t sent_ms) {
  if (!enabled()) return;
  write({{"kind", "channel"}, {"window", window}, {"channel", channel}, {"message", message}, {"sent", sent_ms}});
}

void BridgeTrace::page(std::string_view window) {
  if (!enabled()) return;
  write({{"kind", "page"}, {"window", window}});
}

void BridgeTrace::note(std::string_view what, std::string_view detail) {
  if (!enabled()) return;
  write({{"kind", what}, {"detail", detail}});
}

}  // namespace desktop
