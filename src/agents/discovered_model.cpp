/*
 * Writes a model record as a JSON object; the members are inserted in the documented order because
 * the ordered object keeps insertion order.
 */
#include "agents/discovered_model.h"
#include "base/json.h"

namespace agents::catalog {

base::OrderedJson to_json(const DiscoveredModel& model) {
  base::OrderedJson out = base::OrderedJson::object();
  out["id"] = model.id;
  out["label"] = model.label;
  out["efforts"] = model.efforts;
  out["fastTier"] = model.fast_tier;
  out["vision"] = model.vision;
  out["isDefault"] = model.is_default;
  return out;
}

}  // namespace agents::catalog
