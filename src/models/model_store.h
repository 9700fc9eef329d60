#pragma once
// The local model store in the home folder, ".tavrin/ai": one folder per
// downloaded model under "models", the download environment with the Hugging
// Face tool ("mlx-venv/bin/hf") and "registry.json", the list of installed
// models and of the servers (providers) that run them. The store, its
// providers and the download environment are set up outside the
// application: it reads them, adds and removes models, and never creates
// them. The chat's view of the same registry (which models can be chatted
// with) is organizer/chat_models.h; this file owns the file's format and
// its writing.
//
// The registry has no lock: each change is one read, a change in memory and
// one atomic replace, so a reader sees the old or the new file. Every key
// and entry field the application does not know is kept as found.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace models {

inline constexpr std::string_view kNoHome = "no HOME";
inline constexpr std::string_view kNoModelsArray = "registry has no models array";

// HOME (absolute), else kNoHome. Every store path hangs off it: without a
// home the store is not looked for in the working folder.
base::Result<std::filesystem::path> home_dir();
base::Result<std::filesystem::path> ai_root();        // home/.tavrin/ai
base::Result<std::filesystem::path> models_dir();     // store root/models
base::Result<std::filesystem::path> registry_path();  // store root/registry.json
base::Result<std::filesystem::path> hf_tool_path();   // store root/mlx-venv/bin/hf

// The parsed registry (any JSON value; callers decide what they need).
// Errors: "can't read the tavrin-ai registry: {}", "the registry isn't valid
// JSON: {}".
base::Result<base::Json> read_registry();
// Pretty-printed (two spaces, keys ascending, no final newline), replacing
// the file atomically (temporary prefix ".velkin-registry-").
base::Status write_registry(const base::Json& registry);
// Sets "updated" to the UTC date (YYYY-MM-DD) of `now`, only while the year
// has four digits.
void stamp_updated(base::Json& registry, std::chrono::sys_seconds now = std::chrono::floor<std::chrono::seconds>(
                                             base::real_clock().wall_now()));

// 1 to 96 bytes of a-z, 0-9, "-" and "."; never "." or ".." (either would
// name the models folder itself or its parent). Else "unsafe model name: {}".
base::Status valid_name(std::string_view name);
// "owner/name", each part 1 to 96 bytes of A-Z, a-z, 0-9, "-", "_", "." and
// not ".." or "."; else "not a Hugging Face repo id (owner/name): {}".
base::Status valid_repo(std::string_view repo);

// A regular "config.json" (a link to one counts) and at least one direct
// entry with the extension safetensors, gguf or npz.
bool looks_complete(const std::filesystem::path& folder);

// The first entry with the id's "approxMB" when it is a JSON integer above 0.
std::optional<std::uint64_t> model_footprint_mb(std::string_view id);

// Appends the entry {id, kind "llm-chat", provider "mlx", store "shared",
// vision, path, approxMB, apps ["velkin"], source "hf:<repo>"}, stamps and
// writes. An id already listed leaves the file untouched. Errors: those of
// read_registry and write_registry, kNoModelsArray.
base::Status append_model(std::string_view id, std::string_view repo, std::string_view path_text,
                          std::uint64_t approx_mb, bool vision);

// The canonical form of `path` when it is a folder inside the canonical
// models folder (whole components). Errors: the system's text for the models
// folder, "no such model on disk", "that path isn't inside the local models
// store".
base::Result<std::filesystem::path> resolve_in_store(const std::filesystem::path& models,
                                                     const std::filesystem::path& path);

// Adds the sizes of every non-folder entry below `folder` (links counted as
// themselves, not followed) to `total`; unreadable entries are passed over.
std::uint64_t dir_size(const std::filesystem::path& folder, std::uint64_t total = 0);

}  // namespace models
