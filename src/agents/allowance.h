#pragma once
// Whether a model, a reasoning effort and a service tier may be used with a
// provider, checked before any text reaches an agent program.
//
// A model passes when the provider's allowlist (provider_table.h) names it,
// or when the provider itself reports it through discovery; an identifier
// that another provider's allowlist names never passes discovery, so one
// provider's model is never handed to another's program. Efforts and the
// fast tier follow the discovered record when there is one, else the
// built-in rules below. Comparisons are byte-exact and case-sensitive.
#include <optional>
#include <span>
#include <string_view>

#include "agents/discovered_model.h"

namespace agents {

// The reasoning efforts the system knows, in order.
std::span<const std::string_view> known_efforts();

// True when the identifier has a valid shape and no other provider's
// allowlist names it (the provider's own allowlist entries count).
bool needs_discovery(std::string_view provider, std::string_view model_id);

// False for an unknown provider; true for an allowlisted model; otherwise,
// for a discovery candidate, true when the catalogue's cached list holds the
// id, else when a discovery without refresh returns it (a failed discovery
// gives false). May block while the catalogue discovers.
bool model_is_allowed(agents::catalog::ModelCatalogue& catalogue, std::string_view provider,
                      std::string_view model_id);

// False for an effort outside known_efforts(); with a discovered record,
// whether its list holds the effort; else the built-in table:
//   claude: haiku none; any other model low..max
//   codex: gpt-6-sol, gpt-6-astra, gpt-5.6-sol, gpt-5.6-terra low..ultra;
//          gpt-6-luna, gpt-5.6-luna low..max; any other low..xhigh
//   cursor, antigravity (and unknown providers): none
// So "minimal" is accepted only through a discovered record.
bool effort_allowed(std::string_view provider, std::string_view model_id, std::string_view effort,
                    const std::optional<agents::catalog::DiscoveredModel>& discovered);

// Only for codex: the discovered record's fast-tier flag, else whether the
// identifier begins "gpt-5.6-" or "gpt-6-".
bool codex_fast_tier_allowed(std::string_view provider, std::string_view model_id,
                             const std::optional<agents::catalog::DiscoveredModel>& discovered);

}  // namespace agents
