/*
 * Remembers where each vault was last seen, keyed by the id in its tavrin.json, together with a
 * platform bookmark of the folder. Remembering reads the whole registry file, changes the copy in
 * memory and writes it back only if something changed. Failures on that path end as a diagnostic
 * line, so opening a vault does not depend on it. The picker's starting folder is worked out
 * separately, from the main configuration and not from these locations.
 */
#include "vault/vault_locations.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <system_error>

#include "base/json.h"
#include "base/strict_json.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/bookmark.h"
#include "platform/atomic_write.h"
#include "platform/path_ops.h"
#include "store/readers.h"
#include "vault/registry_file_paths.h"

namespace vault::location {
namespace fs = std::filesystem;
namespace {

using J = base::OrderedJson;

// Missing, unreadable, non-UTF-8, malformed and non-object files all give none, so callers cannot
// tell these cases apart.
std::optional<J> read_object(const fs::path& path) {
  auto bytes = platform::files::read_file_bytes(path);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  auto doc = base::parse_strict_ordered(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  return std::move(*doc);
}

}  // namespace

std::optional<fs::path> registry_path(const vault::AppFolders& folders) {
  if (!folders.config) return std::nullopt;
  return *folders.config / kRegistryFile;
}

// Gives a usable registry in every case: no config folder, an unreadable file, another version or
// a refused location list all come back as empty. A version 1 file without "locations" is valid
// and simply holds none.
VaultLocationRegistry read_registry(const vault::AppFolders& folders) {
  VaultLocationRegistry empty;
  auto path = registry_path(folders);
  if (!path) return empty;
  auto doc = read_object(*path);
  if (!doc) return empty;
  auto version = doc->find("version");
  if (version == doc->end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1) return empty;
  VaultLocationRegistry registry;
  if (auto locations = doc->find("locations"); locations != doc->end()) {
    auto refs = read_vault_location_refs(*locations);
    if (!refs) return empty;
    registry.locations = std::move(*refs);
  }
  return registry;
}

base::Result<std::string> registry_text(const VaultLocationRegistry& registry) {
  J locations = J::array();
  for (const VaultLocationRef& ref : registry.locations) {
    // Checked while the text is built, so one bad path fails the whole registry; write_registry
    // then returns before write_atomic and the file on disk stays as it was.
    if (!base::is_valid_utf8(ref.tavrin_id) || !base::is_valid_utf8(ref.last_path) ||
        !base::is_valid_utf8(ref.bookmark)) {
      return base::fail("path contains invalid UTF-8 characters");
    }
    locations.push_back(J{{"tavrinId", ref.tavrin_id}, {"lastPath", ref.last_path}, {"bookmark", ref.bookmark}});
  }
  J doc = J::object();
  doc["version"] = 1;
  doc["locations"] = std::move(locations);
  return base::pretty(doc) + "\n";
}

base::Status write_registry(const vault::AppFolders& folders, const VaultLocationRegistry& registry) {
  auto path = registry_path(folders);
  if (!path) return base::fail("no app config directory");
  std::error_code ec;
  platform::files::create_directories(path->parent_path(), ec);
  if (ec) return base::fail(base::system_error_text(ec));
  auto text = registry_text(registry);
  if (!text) return base::fail(text.error());
  return platform::files::write_atomic(*path, *text, platform::files::kVaultLocationsPrefix);
}

std::optional<std::string> read_tavrin_id(const fs::path& folder) {
  auto doc = read_object(folder / "tavrin.json");
  if (!doc) return std::nullopt;
  auto id = doc->find("id");
  if (id == doc->end() || !id->is_string()) return std::nullopt;
  std::string text = id->get<std::string>();
  // An id without this prefix is treated like a missing one, which makes remember_in_registry skip
  // the folder.
  if (!text.starts_with("qv_")) return std::nullopt;
  return text;
}

base::Result<std::string> bookmark_for_path(const fs::path& folder) { return platform::create_bookmark(folder); }

// True means the registry changed and needs writing; false means the folder has no usable id or is
// already known. If "qv_a" is listed at /old and is now opened at /new, the /old entry is
// replaced, so an id keeps one location, the latest.
base::Result<bool> remember_in_registry(VaultLocationRegistry& registry, const fs::path& folder) {
  auto id = read_tavrin_id(folder);
  if (!id) return false;
  std::error_code ec;
  fs::path canonical = platform::files::canonical(folder, ec);
  if (ec) return base::fail(fmt::format("open vault {}: {}", folder.string(), base::system_error_text(ec)));
  auto& locations = registry.locations;
  // An entry with an empty bookmark does not count as known, so the next opening at the same path
  // tries to fill it in.
  bool known = std::any_of(locations.begin(), locations.end(), [&](const VaultLocationRef& ref) {
    return ref.tavrin_id == *id && vault::same_components(ref.last_path, canonical) && !ref.bookmark.empty();
  });
  if (known) return false;
  // Created before the old entry is erased; if it fails, the registry passed in is left unchanged.
  auto bookmark = bookmark_for_path(canonical);
  if (!bookmark) return base::fail(bookmark.error());
  std::erase_if(locations, [&](const VaultLocationRef& ref) { return ref.tavrin_id == *id; });
  locations.push_back(VaultLocationRef{*id, canonical.string(), *bookmark});
  std::stable_sort(locations.begin(), locations.end(),
                   [](const VaultLocationRef& a, const VaultLocationRef& b) { return a.tavrin_id < b.tavrin_id; });
  return true;
}

// Reads, changes and rewrites the file without a lock of its own, so callers that could overlap
// must be serialised; corpus_connect_brain_blocking calls it under the config lock.
void remember_vault_location(const vault::AppFolders& folders, const fs::path& folder, std::ostream& diagnostics) {
  VaultLocationRegistry registry = read_registry(folders);
  auto changed = remember_in_registry(registry, folder);
  if (!changed) {
    diagnostics << fmt::format("velkin: could not bookmark the vault location ({})\n", changed.error());
    return;
  }
  if (!*changed) return;
  if (auto written = write_registry(folders, registry); !written) {
    diagnostics << fmt::format("velkin: could not remember the vault location ({})\n", written.error());
  }
}

void remember_vault_location(const fs::path& folder) {
  remember_vault_location(vault::current_app_folders(), folder, std::cerr);
}

// Each step that finds nothing falls back to the home folder, or to "/" when that is unknown too.
// With a readable configuration, the picker opens at the parent of the active vault, where its
// sibling folders are in view.
fs::path picker_start(const vault::AppFolders& folders) {
  fs::path home = folders.home.value_or(fs::path("/"));
  if (!vault::has_existing_setup(folders)) return home;
  auto path = vault::config_path(folders);
  if (!path) return home;
  auto config = vault::read_config_with_backup(*path);
  if (!config) return home;
  return vault::parent_folder(config->corpus.abs_path).value_or(home);
}

fs::path picker_start() { return picker_start(vault::current_app_folders()); }

}  // namespace vault::location
