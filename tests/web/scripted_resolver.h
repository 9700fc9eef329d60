#pragma once
// A host resolver for the web tests: names of the tests' own choosing, each
// answering as scripted.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_resolver.h"

namespace web_testing {

// Names of the tests' own choosing; a name may answer differently on each
// lookup (the last answer repeats). Unknown names fail like the system's.
class ScriptedResolver final : public platform::HostResolver {
 public:
  void answer(std::string host, std::vector<std::vector<platform::IpAddress>> answers);
  base::Result<std::vector<platform::IpAddress>> resolve(std::string_view host, std::uint16_t port) override;
  int lookups(std::string_view host) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::vector<platform::IpAddress>>, std::less<>> answers_;
  std::map<std::string, int, std::less<>> lookups_;
};

}  // namespace web_testing
