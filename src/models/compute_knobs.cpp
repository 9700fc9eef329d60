/*
 * Turns a vault's settings text into the limits the compute queue works with. Parsing starts from
 * a record filled with defaults and overwrites a field only when its key passes the type and range
 * check, so one bad value leaves the other keys in force. The vault lookup ends in the same
 * parser, which gets an empty object when there is no settings text.
 */
#include "models/compute_knobs.h"

#include <cmath>
#include <optional>
#include <string>

#include "base/json.h"
#include "store/corpus_state.h"

namespace models::compute {

namespace {

// A finite JSON number within [low, high], else none.
std::optional<double> number_in(const base::Json& object, const char* key, double low, double high) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  if (!std::isfinite(value) || value < low || value > high) return std::nullopt;
  return value;
}

// Callers pass values already checked to be non-negative and in range, so the cast cannot
// overflow; 1500.9 becomes 1500.
std::uint64_t whole(double value) { return static_cast<std::uint64_t>(std::trunc(value)); }

}  // namespace

Knobs knobs_from_text(std::string_view settings_text) {
  Knobs knobs;
  base::Json settings = base::Json::parse(settings_text, nullptr, false);
  if (settings.is_discarded() || !settings.is_object()) return knobs;
  if (auto it = settings.find("localComputeGuardrails"); it != settings.end() && it->is_boolean()) {
    knobs.guardrails = it->get<bool>();
  }
  if (auto v = number_in(settings, "localMinFreePercent", 0, 95)) knobs.min_free_percent = *v;
  if (auto v = number_in(settings, "localWarnReserveMultiplier", 1, 10)) knobs.warn_multiplier = *v;
  if (auto v = number_in(settings, "localRequestOverheadMB", 0, 262144)) knobs.request_overhead_mb = whole(*v);
  if (auto v = number_in(settings, "localModelFootprintMB", 0, 1048576)) knobs.default_footprint_mb = whole(*v);
  if (auto v = number_in(settings, "localQueueMax", 1, 256)) knobs.queue_max = whole(*v);
  if (auto v = number_in(settings, "localQueueWaitSecs", 1, 86400)) {
    // Rounded to the nearest nanosecond, so 1.5 gives 1,500,000,000. The top of the range, 86400
    // s, is 8.64e13 ns and fits easily in 64 bits.
    knobs.longest_wait = std::chrono::nanoseconds(std::llround(*v * 1e9));
  }
  if (auto v = number_in(settings, "localQueuePollMs", 50, 60000)) {
    knobs.poll = std::chrono::milliseconds(whole(*v));
  }
  return knobs;
}

Knobs knobs_from(const std::shared_ptr<store::CorpusState>& roots) {
  if (!roots) return {};
  auto root_id = roots->default_root_id();
  if (!root_id) return {};
  auto text = roots->with_root(*root_id, [](store::CorpusStore& store) { return store.dot_read("settings"); });
  return knobs_from_text(text ? *text : std::string("{}"));
}

}  // namespace models::compute
