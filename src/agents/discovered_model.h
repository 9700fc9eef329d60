#pragma once
// One model that an agent program says it offers, as model discovery reports
// it, and the seam through which the allowance rules reach discovery's
// per-provider cache.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace agents::catalog {

struct DiscoveredModel {
  std::string id;     // passed back to the program
  std::string label;  // shown to the user
  // Reasoning efforts the model supports, a subset of "minimal", "low",
  // "medium", "high", "xhigh", "max", "ultra" in this order.
  std::vector<std::string> efforts;
  bool fast_tier = false;  // offers the "fast" service tier (Codex only)
  bool vision = false;     // accepts images
  bool is_default = false;  // the program's own default

  bool operator==(const DiscoveredModel&) const = default;
};

// Members "id", "label", "efforts", "fastTier", "vision", "isDefault", in
// this order.
base::OrderedJson to_json(const DiscoveredModel& model);

// The provider's model lists as discovery keeps them.
class ModelCatalogue {
 public:
  virtual ~ModelCatalogue() = default;
  // The cached record of that id, never fetching.
  virtual std::optional<DiscoveredModel> cached_model(std::string_view provider, std::string_view model_id) = 0;
  // The provider's list, fetched when the cache cannot answer (may start the
  // provider's program and block), or the failure sentence.
  virtual base::Result<std::vector<DiscoveredModel>> discover(std::string_view provider, bool refresh) = 0;
};

}  // namespace agents::catalog
