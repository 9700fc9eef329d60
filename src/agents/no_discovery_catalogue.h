#pragma once
// The model catalogue of a build that does not ask the agent programs for
// their model lists yet: nothing is cached and discovery fails, so only the
// provider table's allowlisted models pass the allowance.
#include "agents/discovered_model.h"

namespace provider_models {

inline constexpr std::string_view kNoDiscovery = "model discovery isn't available in this build";

class NoDiscoveryCatalogue final : public ModelCatalogue {
 public:
  std::optional<DiscoveredModel> cached_model(std::string_view, std::string_view) override { return std::nullopt; }
  base::Result<std::vector<DiscoveredModel>> discover(std::string_view, bool) override {
    return base::fail(std::string(kNoDiscovery));
  }
};

}  // namespace provider_models
