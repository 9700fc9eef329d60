/*
 * Follows vaults that were moved on disk. Where a remembered bookmark now leads to the same vault
 * id at another path, follow_location puts the new path into the vault registry and the location,
 * both in memory, and notes the change in Flags. normalize_connected_vaults then restores the
 * registry's rules, and repair_moved_locations saves only what changed, the registry before the
 * locations.
 */
#include "vault/location_repair.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <system_error>

#include "platform/bookmark_follow.h"
#include "platform/path_ops.h"
#include "vault/registry_file_paths.h"
#include "vault/vault_host.h"
#include "vault/vault_locations.h"

namespace vault::location {
namespace fs = std::filesystem;
namespace {

struct Flags {
  bool registry_changed = false;
  bool locations_changed = false;
};

// Applies one remembered location to the registry and to itself.
void follow_location(const vault::AppFolders& folders, vault::CorpusConfig& config, VaultLocationRef& location,
                     const BookmarkResolver& resolve, Flags& flags) {
  auto resolved = resolve(location.bookmark);
  if (!resolved) return;
  std::error_code ec;
  fs::path found = platform::files::canonical(resolved->path, ec);
  if (ec) return;
  auto id = read_tavrin_id(found);
  if (!id || *id != location.tavrin_id) return;  // the bookmark now leads to another vault, or none
  // A vault found inside private folders is not followed there: no vault
  // may be in such a place, however it got there.
  if (!vault::reject_privileged_folder(folders, found)) return;

  bool changed = false;
  // The active vault is matched by its old path alone, so this must run before last_path is
  // updated below.
  if (vault::same_components(config.corpus.abs_path, location.last_path) &&
      !vault::same_components(config.corpus.abs_path, found)) {
    config.corpus.abs_path = found.string();
    changed = true;
  }
  for (vault::ConnectedBrain& brain : config.brains) {
    bool matches = brain.tavrin_id == location.tavrin_id || vault::same_components(brain.abs_path, location.last_path);
    if (matches && !vault::same_components(brain.abs_path, found)) {
      brain.abs_path = found.string();
      changed = true;
    }
  }
  if (changed) {
    // A moved path can make a brain coincide with the active vault or with another brain.
    normalize_connected_vaults(config);
    flags.registry_changed = true;
  }

  if (!vault::same_components(location.last_path, found)) {
    location.last_path = found.string();
    flags.locations_changed = true;
  }
  if (resolved->is_stale) {
    // If no fresh bookmark can be made, the stale one, which did still resolve, is kept.
    if (auto fresh = bookmark_for_path(found)) {
      location.bookmark = *fresh;
      flags.locations_changed = true;
    }
  }
}

}  // namespace

BookmarkResolver default_bookmark_resolver() {
  return [](std::string_view bookmark) { return platform::follow_bookmark(bookmark); };
}

// Keeps three rules: no brain sits at the active vault's path, no two brains share a key or a path
// (the earliest wins), and active_brain_id, when set, names a brain in the list.
void normalize_connected_vaults(vault::CorpusConfig& config) {
  const fs::path vault = config.corpus.abs_path;
  auto& brains = config.brains;
  auto at_vault = [&](const vault::ConnectedBrain& brain) { return vault::same_components(brain.abs_path, vault); };
  // Worked out before the erase below, which removes the very brain it asks about.
  bool active_was_at_vault =
      config.active_brain_id && std::any_of(brains.begin(), brains.end(), [&](const vault::ConnectedBrain& brain) {
        return brain.id == *config.active_brain_id && at_vault(brain);
      });
  std::erase_if(brains, at_vault);

  std::vector<std::string> keys;
  std::vector<fs::path> paths;
  std::vector<vault::ConnectedBrain> kept;
  for (vault::ConnectedBrain& brain : brains) {
    // The vault id is the key where there is one, so two entries for one vault count as duplicates
    // even under different brain ids.
    std::string key = brain.tavrin_id.value_or(brain.id);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    bool path_taken = std::any_of(paths.begin(), paths.end(),
                                  [&](const fs::path& path) { return vault::same_components(path, brain.abs_path); });
    if (path_taken) continue;
    paths.emplace_back(brain.abs_path);
    kept.push_back(std::move(brain));
  }
  brains = std::move(kept);

  if (brains.empty()) {
    config.active_brain_id.reset();
  } else if (config.active_brain_id) {
    bool names_one = std::any_of(brains.begin(), brains.end(), [&](const vault::ConnectedBrain& brain) {
      return brain.id == *config.active_brain_id;
    });
    // An unset id stays unset; one whose brain was dropped above passes to the first brain kept.
    if (active_was_at_vault || !names_one) config.active_brain_id = brains.front().id;
  }
}

void repair_moved_locations(const vault::AppFolders& folders, std::ostream& diagnostics,
                            const BookmarkResolver& resolve) {
  auto path = vault::config_path(folders);
  if (!path) return;
  auto config = vault::read_config_with_backup(*path);
  if (!config) return;
  VaultLocationRegistry registry = read_registry(folders);

  Flags flags;
  for (VaultLocationRef& location : registry.locations) follow_location(folders, *config, location, resolve, flags);

  // Collected after the locations were followed, so these are the repaired paths. A seed that
  // fails is reported and the rest still run.
  std::vector<std::string> seeds{config->corpus.abs_path};
  for (const vault::ConnectedBrain& brain : config->brains) seeds.push_back(brain.abs_path);
  for (const std::string& seed : seeds) {
    auto changed = remember_in_registry(registry, seed);
    if (!changed) {
      diagnostics << fmt::format("velkin: could not seed the vault location bookmark ({})\n", changed.error());
    } else if (*changed) {
      flags.locations_changed = true;
    }
  }

  // If this write fails, the locations on disk keep their old last_path, and the next run can
  // still match the active vault by it. Saved first, they would hold the new path while the
  // registry held the old one, and the two would no longer match.
  if (flags.registry_changed) {
    if (auto written = vault::write_corpus_config(folders, *config); !written) {
      diagnostics << fmt::format("velkin: could not repair moved vault locations ({})\n", written.error());
      return;
    }
  }
  if (flags.locations_changed) {
    if (auto written = write_registry(folders, registry); !written) {
      diagnostics << fmt::format("velkin: could not repair moved vault locations ({})\n", written.error());
    }
  }
}

void repair_moved_locations() { repair_moved_locations(vault::current_app_folders(), std::cerr); }

}  // namespace vault::location
