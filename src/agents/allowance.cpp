/*
 * Decides from fixed tables, and where needed from the provider's own report, what may be asked of
 * an agent program. model_is_allowed tries the cheap answers first (allowlist, then cached list)
 * and starts a discovery last. The effort and tier checks never discover; they rely on the record
 * the caller passes, and a missing record selects the built-in rules.
 */
#include "agents/allowance.h"

#include <algorithm>
#include <array>

#include "agents/provider_table.h"

namespace agents {

namespace {

using namespace std::string_view_literals;

// The order matters: the slices below are cut by position. Offset 1 skips "minimal", and lengths
// 4, 5 and 6 end at "xhigh", "max" and "ultra", so a name inserted here shifts them.
constexpr std::array kKnownEfforts = {"minimal"sv, "low"sv, "medium"sv, "high"sv, "xhigh"sv, "max"sv, "ultra"sv};
// Slices of the known efforts, from "low".
constexpr std::span<const std::string_view> kLowToXhigh{kKnownEfforts.data() + 1, 4};
constexpr std::span<const std::string_view> kLowToMax{kKnownEfforts.data() + 1, 5};
constexpr std::span<const std::string_view> kLowToUltra{kKnownEfforts.data() + 1, 6};

constexpr std::array kCodexUltraModels = {"gpt-6-sol"sv, "gpt-6-astra"sv, "gpt-5.6-sol"sv, "gpt-5.6-terra"sv};
constexpr std::array kCodexMaxModels = {"gpt-6-luna"sv, "gpt-5.6-luna"sv};

template <class Range>
bool holds(const Range& range, std::string_view value) {
  return std::find(range.begin(), range.end(), value) != range.end();
}

std::span<const std::string_view> builtin_efforts(std::string_view provider, std::string_view model_id) {
  if (provider == "claude") {
    if (model_id == "haiku") return {};
    return kLowToMax;
  }
  if (provider == "codex") {
    if (holds(kCodexUltraModels, model_id)) return kLowToUltra;
    if (holds(kCodexMaxModels, model_id)) return kLowToMax;
    return kLowToXhigh;
  }
  return {};
}

}  // namespace

std::span<const std::string_view> known_efforts() { return kKnownEfforts; }

bool needs_discovery(std::string_view provider, std::string_view model_id) {
  if (!model_id_is_valid(model_id)) return false;
  for (const ProviderSpec& spec : provider_table()) {
    // The provider's own entries are left out of the test, or its own models would be refused.
    if (spec.name != provider && holds(spec.allowlist, model_id)) return false;
  }
  return true;
}

bool model_is_allowed(agents::catalog::ModelCatalogue& catalogue, std::string_view provider,
                      std::string_view model_id) {
  auto spec = provider_spec(provider);
  if (!spec) return false;
  // Comes before needs_discovery, so a listed model passes even if another provider lists the same
  // identifier.
  if (holds((*spec)->allowlist, model_id)) return true;
  if (!needs_discovery(provider, model_id)) return false;
  if (catalogue.cached_model(provider, model_id)) return true;
  auto models = catalogue.discover(provider, false);
  if (!models) return false;
  return std::any_of(models->begin(), models->end(),
                     [&](const agents::catalog::DiscoveredModel& model) { return model.id == model_id; });
}

bool effort_allowed(std::string_view provider, std::string_view model_id, std::string_view effort,
                    const std::optional<agents::catalog::DiscoveredModel>& discovered) {
  if (!holds(kKnownEfforts, effort)) return false;
  // A record has the last word: one with an empty list refuses every effort, with no fallback to
  // the built-in table.
  if (discovered) return holds(discovered->efforts, effort);
  return holds(builtin_efforts(provider, model_id), effort);
}

bool codex_fast_tier_allowed(std::string_view provider, std::string_view model_id,
                             const std::optional<agents::catalog::DiscoveredModel>& discovered) {
  if (provider != "codex") return false;
  if (discovered) return discovered->fast_tier;
  // The closing hyphen counts: "gpt-6-luna" matches, plain "gpt-6" does not.
  return model_id.starts_with("gpt-5.6-") || model_id.starts_with("gpt-6-");
}

}  // namespace agents
