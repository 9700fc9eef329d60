#pragma once
// Recovery when the active vault's folder vanishes while the application
// runs (deleted, moved away, an ejected volume): the application moves onto
// the first connected vault that is still there and open, or else quiets the
// background work and tells the windows. Called by the live watcher after
// each batch, with its own folder, and by the refresh of the active vault.
#include <filesystem>

#include "vault/vault_host.h"

namespace vault {

// False at once, without any lock, while `folder` is a directory; false too
// when it is not the active root's folder (a watcher of an earlier vault) or
// the active root cannot be read. Otherwise, under VAULT_CONFIG_LOCK, true
// whatever happens next: the first connected vault of corpus.json (read as
// stored, not migrated) whose folder is a directory and which the registry
// has open under that same id is activated ("velkin: could not recover from
// a removed active vault ({})" when that fails); without one, the brief's
// child is stopped, the organizer reset and velkin:vault-changed emitted.
bool recover_removed_active_vault(const VaultHost& host, const std::filesystem::path& folder);

// The same for a caller that already holds VAULT_CONFIG_LOCK.
bool recover_removed_active_vault_locked(const VaultHost& host, const std::filesystem::path& folder);

}  // namespace vault
