#pragma once
// Creating a new vault in an empty folder the user picked: the folder
// skeleton, the starter files, the contract marker tavrin.json and the
// per-vault settings, after which the folder becomes the active vault.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/vault_host.h"

namespace vault {

inline constexpr std::string_view kPickEmptyFolder = "Pick an empty folder — velkin starts a fresh vault there.";

// The skeleton's folders, in creation order, below the root (which comes first).
inline constexpr std::string_view kVaultSkeleton[] = {"identity", "personality", "wiki",    "wiki/_inbox",
                                                      "wiki/_secure", "history", "chats",   "storage",
                                                      "archive",  "trash"};

inline constexpr std::string_view kInboxStarter = "# Inbox\n\n<!-- entries below this line -->\n";
inline constexpr std::string_view kMapStarter = "# MAP\n\nThe index of this Velkin vault.\n";
// The lines a new vault's .gitignore holds. A user's .gitignore keeps every
// line it has; those it lacks are appended (store/gitignore.h).
inline constexpr std::string_view kGitignoreLines[] = {"storage/", ".velkin/"};

// The marker of a new vault: apps.velkin {connectedAt, role "chat-system"},
// contract "3.8", createdAt, id, selfHeal true; pretty, sorted keys, one
// trailing newline. `stamp` serves createdAt and connectedAt.
std::string new_vault_marker_text(std::string_view id, std::string_view stamp);

// "qv_" and a fresh random version 4 UUID, lower-case and hyphenated.
std::string new_vault_id();


// The settings after creation: the object the file held (else {"v": 1}) with
// brainEnabled set, vaultWelcomeSeen removed, and the sidebar reset; pretty,
// sorted keys, one trailing newline.
std::string new_vault_settings_text(std::string_view existing, bool brain_enabled);

// The whole operation under VAULT_CONFIG_LOCK: grant, privileged-folder
// refusal, save handshake, the emptiness check (entries beginning "." do not
// count), the skeleton and files, the marker, the settings carried from the
// previous vault and updated, the activation (not adopted), and the welcome
// note's wire id as the answer. Nothing is undone on failure.
base::Result<std::string> corpus_init_tavrin_blocking(const VaultHost& host, const std::filesystem::path& path,
                                                      bool brain_enabled);

// corpus_import_vault_copy's steps under VAULT_CONFIG_LOCK: both folders
// granted and not privileged (source first), the save handshake, the
// source's kind, the copy, and the activation of the destination (adopted
// unless the source was a vault of this format). Nothing is undone.
base::Status import_vault_copy_blocking(const VaultHost& host, const std::filesystem::path& source,
                                        const std::filesystem::path& destination);

}  // namespace vault
