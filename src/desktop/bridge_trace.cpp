#include "desktop/bridge_trace.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/json.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/path_ops.h"

namespace desktop {

BridgeTrace::BridgeTrace() {
  const auto path = platform::process_getenv("VELKIN_BRIDGE_TRACE");
  if (!path || path->empty()) return;
  file_ = fsutil::open_path(*path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (!file_) std::fprintf(stderr, "velkin: bridge trace %s unavailable (%s)\n", path->c_str(), std::strerror(errno));
}

BridgeTrace::~BridgeTrace() = default;

void BridgeTrace::write(const base::OrderedJson& line) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  std::string text = base::compact(line);
  text.push_back('\n');
  (void)fsutil::write_all(file_.get(), text);
}

void BridgeTrace::received(std::string_view window, std::string_view command) {
  if (!enabled()) return;
  write({{"kind", "received"}, {"window", window}, {"cmd", command}});
}

void BridgeTrace::call(std::string_view window, std::string_view command, bool ok, std::string_view reply_text) {
  if (!enabled()) return;
  base::OrderedJson reply = base::OrderedJson::parse(reply_text, nullptr, false);
  write({{"kind", "call"}, {"window", window}, {"cmd", command}, {"ok", ok}, {"reply", std::move(reply)}});
}

void BridgeTrace::event(std::string_view window, std::string_view event, const base::OrderedJson& payload) {
  if (!enabled()) return;
  write({{"kind", "event"}, {"window", window}, {"event", event}, {"payload", payload}});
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
