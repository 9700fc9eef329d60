#include "desktop/bridge_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/json.h"

namespace desktop {

BridgeTrace::BridgeTrace() {
  const char* path = std::getenv("VELKIN_BRIDGE_TRACE");
  if (path == nullptr || *path == '\0') return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "velkin: bridge trace %s unavailable (%s)\n", path, std::strerror(errno));
    return;
  }
  file_ = ::fdopen(fd, "a");
  if (file_ == nullptr) ::close(fd);
}

BridgeTrace::~BridgeTrace() {
  if (file_ != nullptr) std::fclose(file_);
}

void BridgeTrace::write(const base::OrderedJson& line) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  std::string text = base::compact(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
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
