#pragma once
// Changing or reloading the active vault while the application runs: making
// a picked folder the notes folder, switching to a connected vault, and
// reopening a vault from disk. Each holds VAULT_CONFIG_LOCK from its first
// step to its last and runs on a blocking-pool worker: the picker and the
// save handshake wait under it.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "vault/registry_edits.h"  // kNoSuchConnectedVault
#include "vault/vault_host.h"

namespace vault {

inline constexpr std::string_view kChooseNotesFolderTitle = "Choose your notes folder";
inline constexpr std::string_view kDifferentVaultRefusal =
    "This folder is a different vault than the one Velkin connected to — refusing.";
inline constexpr std::string_view kConnectedVaultNotOpen = "the connected vault is not open";
inline constexpr std::string_view kConnectedFolderUnavailable = "the connected vault folder is unavailable";

// The folder (a granted `path`, or the picker's choice; a cancelled picker
// answers false) becomes the notes folder. False also when it already is the
// current vault, before any window is asked to save. After the handshake the
// marker is mended and the folder prepared by its kind: a contract vault
// takes the current vault's settings; an empty folder first receives the
// contents of a current vault that is not a contract vault (moved whole, see
// move_vault_contents), then the settings; any other folder takes the
// settings and opens adopted. Then activate_vault_path_live.
base::Result<bool> corpus_choose_folder_blocking(const VaultHost& host,
                                                 const std::optional<std::filesystem::path>& path);

// The connected vault `id` of corpus.json becomes the active vault, after its
// contract id was checked against the recorded one (before any window is
// asked to save) and the current vault's settings were carried over.
base::Result<bool> corpus_switch_vault_blocking(const VaultHost& host, std::string_view id);

// Reopens the root `id` ("default" for the active vault) from disk and swaps
// the fresh store in, keeping its watcher, generation, suppress set and
// read-only flag. For "default" the organizer is reset and the windows hear
// velkin:vault-changed; a connected vault's refresh emits nothing. When the
// active vault's folder is gone the lock is let go and recovery runs instead
// (success whatever it did).
base::Status refresh_vault_blocking(const VaultHost& host, std::string_view id);

}  // namespace vault
