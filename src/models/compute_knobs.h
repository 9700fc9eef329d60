#pragma once
// The compute queue's settings for one on-device request, read afresh from
// the active vault's .velkin/settings.json for every request, so a change
// applies from the next request on.
//
// A key that is missing, of the wrong JSON type, not finite or outside its
// range takes its default (never clamped): a typo in the settings file must
// not silently turn the guardrails into something the user did not ask for.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace store {
class CorpusState;
}

namespace models::compute {

struct Knobs {
  bool guardrails = true;                      // localComputeGuardrails
  double min_free_percent = 20;                // localMinFreePercent, 0..95
  double warn_multiplier = 2;                  // localWarnReserveMultiplier, 1..10
  std::uint64_t request_overhead_mb = 768;     // localRequestOverheadMB, 0..262144
  std::uint64_t default_footprint_mb = 8192;   // localModelFootprintMB, 0..1048576
  std::uint64_t queue_max = 8;                 // localQueueMax, 1..256
  std::chrono::nanoseconds longest_wait = std::chrono::seconds(600);  // localQueueWaitSecs, 1..86400 s
  std::chrono::milliseconds poll = std::chrono::milliseconds(1500);   // localQueuePollMs, 50..60000

  bool operator==(const Knobs&) const = default;
};

// The knobs of a settings text. Text that is not JSON, or not an object,
// gives the defaults. Numbers may be integers or decimals; unsigned knobs
// drop the fraction, the wait keeps it to the nanosecond.
Knobs knobs_from_text(std::string_view settings_text);

// The knobs of the active vault (the root "default"): the defaults when
// `roots` is null, the registry lock is poisoned, no such root is open or
// its settings cannot be read. The registry lock is held only while the
// settings text is read. Never fails.
Knobs knobs_from(const std::shared_ptr<store::CorpusState>& roots);

}  // namespace models::compute
