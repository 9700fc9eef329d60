#pragma once
// The environment an Antigravity ACP server is started with: the inherited
// names that would point it at another Google profile or project removed, and
// its own five variables set (its profile folder as home, credentials kept in
// a file there, no browser of its own, its harness beside the server file).
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace agents::antigravity {

// True when the name's ASCII upper-case form begins "GEMINI_", "GOOGLE_",
// "AGY_" or "ANTIGRAVITY_", or is BROWSER, GCLOUD_PROJECT, PYTHONUNBUFFERED or
// CLOUDSDK_CORE_PROJECT. Names that are not valid UTF-8 are never selected.
bool is_cleared_env(std::string_view name);

// The names of the process's environment that is_cleared_env selects, in the
// environment's order, exactly as the environment holds them.
std::vector<std::string> inherited_env_to_clear();

// Makes the folder with missing parents (an existing one is fine), then sets
// it owner-only (0700; a failure of that is ignored). Error: "create {}: {}".
base::Status ensure_dir(const std::filesystem::path& dir);

// Ensures `profile` and its "antigravity-acp" state folder, then answers, in
// order: GEMINI_HOME = profile, AGY_ACP_FORCE_FILE_STORAGE = "1",
// PYTHONUNBUFFERED = "1", BROWSER = "/usr/bin/true",
// ANTIGRAVITY_HARNESS_PATH = the server's folder / "localharness_external".
base::Result<std::vector<std::pair<std::string, std::string>>> acp_lane(const std::filesystem::path& server,
                                                                        const std::filesystem::path& profile);

}  // namespace agents::antigravity
