/*
 * When the active vault's folder is no longer a directory, moves the application to a connected
 * vault that is still usable, or else quiets background work and announces the change. The
 * unlocked entry checks the folder, takes the config lock and hands over to the locked variant.
 */
#include "vault/vault_recovery.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/path_ops.h"
#include "vault/vault_activation.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

bool recovery_is_directory(const fs::path& folder) {
  std::error_code ec;
  return platform::files::is_directory(folder, ec);
}

}  // namespace

bool recover_removed_active_vault(const VaultHost& host, const fs::path& folder) {
  if (recovery_is_directory(folder)) return false;
  auto lock = take_vault_config_lock();
  return recover_removed_active_vault_locked(host, folder);
}

bool recover_removed_active_vault_locked(const VaultHost& host, const fs::path& folder) {
  // Checked again because the folder may have come back while this thread waited for the lock.
  if (recovery_is_directory(folder)) return false;
  std::shared_ptr<store::CorpusState> registry = host.registry ? host.registry() : nullptr;
  if (!registry) return false;
  auto active = registry->default_root_path();
  if (!active) return false;
  if (!same_folder(folder, *active) || recovery_is_directory(*active)) return false;

  std::optional<CorpusConfig> config;
  if (auto path = config_path(host.folders)) config = read_config_with_backup(*path);
  if (config) {
    for (const ConnectedBrain& brain : config->brains) {
      if (!recovery_is_directory(brain.abs_path)) continue;
      // The tests tell apart a failed lookup, a path that is not open and a path open under
      // another id.
      auto open_as = registry->root_id_for_path(brain.abs_path);
      if (!open_as || !*open_as || **open_as != brain.id) continue;
      // Only one vault is tried: a failed activation is logged and still ends the search.
      if (auto activated = activate_vault_path_live(host, brain.abs_path, false); !activated) {
        host.log() << fmt::format("velkin: could not recover from a removed active vault ({})\n", activated.error());
      }
      return true;
    }
  }

  if (host.stop_brief_child) host.stop_brief_child();
  if (host.reset_organizer) host.reset_organizer();
  emit_vault_changed(host);
  return true;
}

}  // namespace vault
