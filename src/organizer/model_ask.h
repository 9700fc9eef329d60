#pragma once
// How the organizer asks a language model: one prompt, one whole reply, no
// retries. Without a provider the on-device model server on this machine
// answers (JSON output, at most 512 tokens, temperature 0, 45 s); with one,
// the user's signed-in agent program of that provider runs the prompt once
// (120 s), refusing secret-shaped text. The reply comes back unchanged; the
// callers read it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace agents {
class ProviderState;
}

namespace organizer {

// Which model a pass uses: no provider means the on-device model.
struct ModelSelection {
  std::optional<std::string> provider;  // "claude", "codex" or "antigravity"
  std::string model;
  bool operator==(const ModelSelection&) const = default;
};

inline constexpr std::string_view kOnDeviceEndpoint = "http://127.0.0.1:11435";
inline constexpr std::chrono::seconds kOnDeviceTimeout{45};
inline constexpr std::uint32_t kOnDeviceMaxTokens = 512;
// The caller tag of the organizer's agent-program runs.
inline constexpr std::string_view kOrganizerRunTag = "organizer";

// The seam the cycle asks through; tests give a fake.
class ModelAsker {
 public:
  virtual ~ModelAsker() = default;
  virtual base::Result<std::string> ask(const ModelSelection& selection, const std::string& prompt) = 0;
};

// The real asker: the on-device server at `endpoint` (a loopback address)
// or the provider's agent program.
class DeviceOrAgentAsker final : public ModelAsker {
 public:
  explicit DeviceOrAgentAsker(agents::ProviderState& providers, std::string endpoint = std::string(kOnDeviceEndpoint))
      : providers_(&providers), endpoint_(std::move(endpoint)) {}
  base::Result<std::string> ask(const ModelSelection& selection, const std::string& prompt) override;

 private:
  agents::ProviderState* providers_;
  std::string endpoint_;
};

}  // namespace organizer
