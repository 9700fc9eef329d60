/*
 * Looks up the bearer key for the local servers and starts the llama.cpp unit on demand; neither
 * reports a failure to its caller.
 */
#include "models/model_servers.h"

#include "base/unicode.h"
#include "models/model_store.h"
#include "models/tool_run.h"
#include "platform/bounded_run.h"
#include "platform/readers.h"

namespace models {

std::optional<std::string> api_key() {
  auto root = ai_root();
  if (!root) return std::nullopt;
  auto text = platform::files::read_utf8_file(*root / ".api-key");
  if (!text) return std::nullopt;
  std::string_view key = base::trim(*text);
  if (key.empty()) return std::nullopt;
  // Copied because key is only a view into the local text, which ends with this function.
  return std::string(key);
}

void wake_llamacpp() {
  auto systemctl = find_on_path("systemctl");
  if (!systemctl) return;
  (void)platform::run_bounded(*systemctl, {"--user", "start", std::string(kLlamaCppUnitName)},
                              platform::BoundedRunOptions{});
}

}  // namespace models
