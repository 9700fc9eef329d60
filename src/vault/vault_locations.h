#pragma once
// Remembered places of contract vaults: vault-locations.json in the
// configuration folder keeps, per contract id, the folder where the vault was
// last seen and a bookmark of that folder, so a vault that was moved or
// renamed while the application was not running can be found again at
// start-up (location_repair.h). This file also decides where the folder
// picker opens.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/registry_file.h"
#include "vault/registry_records.h"

namespace vault::location {

inline constexpr std::string_view kRegistryFile = "vault-locations.json";

// At most one entry per tavrinId, sorted by tavrinId in byte order.
struct VaultLocationRegistry {
  std::uint32_t version = 1;
  std::vector<VaultLocationRef> locations;
};

// <config>/vault-locations.json; none without a configuration folder.
std::optional<std::filesystem::path> registry_path(const vault::AppFolders& folders);

// Never fails: a missing or damaged file, or a version other than 1, gives
// the empty registry {version 1, no locations}.
VaultLocationRegistry read_registry(const vault::AppFolders& folders);

// Two-space pretty JSON, keys version, locations and per entry tavrinId,
// lastPath, bookmark; one trailing newline. Version is always written as 1.
// Fails with "path contains invalid UTF-8 characters".
base::Result<std::string> registry_text(const VaultLocationRegistry& registry);

// Errors: "no app config directory"; the system's text when the folder
// cannot be created; registry_text's; the atomic write's.
base::Status write_registry(const vault::AppFolders& folders, const VaultLocationRegistry& registry);

// The "id" of the folder's tavrin.json when it is a text beginning "qv_".
std::optional<std::string> read_tavrin_id(const std::filesystem::path& folder);

// The folder's bookmark as padded standard Base64 text.
base::Result<std::string> bookmark_for_path(const std::filesystem::path& folder);

// Records the folder under its contract id, in memory only. Answers whether
// the registry changed: not for a plain folder, nor when the entry already
// names the same canonical folder with a bookmark. Errors: "open vault {}:
// {}" (the folder as passed, the system error) and bookmark_for_path's.
base::Result<bool> remember_in_registry(VaultLocationRegistry& registry, const std::filesystem::path& folder);

// Reads, remembers and writes; failures become lines on `diagnostics`.
void remember_vault_location(const vault::AppFolders& folders, const std::filesystem::path& folder,
                             std::ostream& diagnostics);
void remember_vault_location(const std::filesystem::path& folder);

// The folder containing the registered vault when a vault was set up before;
// otherwise the home folder, or "/" without one.
std::filesystem::path picker_start(const vault::AppFolders& folders);
std::filesystem::path picker_start();

}  // namespace vault::location
