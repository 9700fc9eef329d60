#pragma once
// Changes of the vault registry (corpus.json) and of the vault folders made
// on behalf of the vault lifecycle: forgetting a linked folder or connected
// vault, recording a connected vault, making another folder the vault while
// the previous one stays connected, carrying the per-vault settings into a
// new vault, and moving the vault's files into a newly chosen empty folder.
//
// Callers hold vault_config_lock() (registry_file.h) around each of these and
// run the save handshake and the activation or relaunch themselves.
//
// Two paths name the same folder as same_folder (registry_file_paths.h)
// decides: canonicalised where possible, then compared component by
// component.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file_system.h"
#include "store/settings_files.h"
#include "vault/registry_file.h"
#include "vault/registry_records.h"

namespace vault {

inline constexpr std::string_view kForgetActiveVault = "Switch to another vault before removing the current vault.";
inline constexpr std::string_view kNoSuchConnectedVault = "no such connected vault";
inline constexpr std::string_view kAlreadyTheVault =
    "That folder is already your vault — it can't also be a linked library.";
inline constexpr std::string_view kDifferentVault =
    "This folder is a different vault than the one velkin connected to — refusing.";
inline constexpr std::string_view kMoveInsideVault = "Choose a folder that isn't inside the current notes folder.";
inline constexpr std::string_view kMoveNeedsEmptyFolder =
    "Pick an empty folder — velkin won't merge into existing files.";

// Removes every linked folder and connected vault with this id ("default":
// kForgetActiveVault; none: kNoSuchConnectedVault), moves the active mark to
// the first remaining connected vault (or none) when it was this id, writes
// the registry, and forgets the vault location of a removed contract id (a
// failure there is one line on `diagnostics`, not an error).
base::Status forget_root(const AppFolders& folders, std::string_view id, std::ostream& diagnostics);

// Records a connected vault in `config` (memory only) and answers the id it
// is kept under: the id of an entry already naming that folder, else the
// record's id, else one made from its label. Errors: kAlreadyTheVault,
// kDifferentVault (both contract ids known and different). The active mark
// moves to it when `make_active` is set or no vault was marked.
base::Result<std::string> check_linked_library(CorpusConfig& config, ConnectedBrain record, bool make_active);

// Makes `new_vault` (kept as passed) the registry's vault with this adopted
// flag; the previous vault, when it is a contract vault, stays as a
// connected vault whose id is answered. Entries naming the new folder leave
// the lists. Remembers the vault locations and writes corpus.json; a refused
// record leaves the file unchanged.
base::Result<std::optional<std::string>> retarget_config_to_vault(const AppFolders& folders,
                                                                  const std::filesystem::path& new_vault,
                                                                  bool adopted, std::ostream& diagnostics);

// carry_vault_settings, which copies .velkin/settings.json of the previous
// vault into the new one, is the settings file's owner's
// (store/settings_files.h).

// Moves every entry of the current vault (hidden ones included) into the new
// folder by renaming it; the new folder may hold only entries whose names
// begin with "." and must not lie inside the vault (links followed). Nothing
// is ever replaced: a name both folders hold is refused (kMoveNeedsEmptyFolder)
// before anything moves. When
// a move fails, the entries already moved are moved back, so the vault is
// never left split between two folders. Errors: kMoveInsideVault,
// kMoveNeedsEmptyFolder, the system's text (listing, creating), "couldn't
// move {}: {}".
base::Status move_vault_contents(const std::filesystem::path& current, const std::filesystem::path& next,
                                 platform::files::FileSystem& fs = platform::files::real_file_system());

}  // namespace vault
