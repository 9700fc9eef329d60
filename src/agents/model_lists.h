#pragma once
// What each agent program's own model list means: the label cleaning, the
// effort lists, the common acceptance step and the parsers of the four
// sources (Codex's cache file, Claude's "initialize" answer, the lines that
// Cursor's agent prints for "models", and the model option of an Antigravity
// session). Pure functions of text and JSON; starting the programs is
// model_fetch.h.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "agents/discovered_model.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace agents::catalog {

inline constexpr std::size_t kMaxModels = 500;
inline constexpr std::size_t kMaxLabelChars = 80;
inline constexpr std::string_view kNoModels = "the client reported no models";

// Invisible and control characters removed, white space runs joined by single
// spaces (none at either end), cut to 80 characters (not trimmed again); the
// fallback, unchanged, when nothing is left.
std::string clean_label(std::string_view text, std::string_view fallback);

// The canonical efforts ("minimal", "low", "medium", "high", "xhigh", "max",
// "ultra") that occur among `names`, in canonical order, once each.
std::vector<std::string> effort_list(const std::vector<std::string>& names);

// The records whose id is valid, first of each id only, at most 500 of them;
// kNoModels when none is left.
base::Result<std::vector<DiscoveredModel>> finish_models(std::vector<DiscoveredModel> models);

// Codex's "models_cache.json": listed records sorted by priority (stable),
// then accepted.
base::Result<std::vector<DiscoveredModel>> parse_codex_cache(std::string_view text);

// Claude's "models" array, one record per element (before acceptance).
std::vector<DiscoveredModel> claude_models(const base::Json& models);

// The printed list of `agent models`, one record per "<id> - <label>" line
// (before acceptance); terminal escapes are ignored.
std::vector<DiscoveredModel> parse_cursor_models(std::string_view output);

// The "model" option of a "session/new" result, accepted.
base::Result<std::vector<DiscoveredModel>> antigravity_models(const base::Json& session_new_result);

}  // namespace agents::catalog
