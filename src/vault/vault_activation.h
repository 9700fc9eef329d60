#pragma once
// Live activation: the one place where the running process's active vault
// (the open root "default") changes without a restart. Choosing a notes
// folder, switching to a connected vault, creating a vault, importing a copy
// and recovering from a vanished vault all end here. Also the two small
// operations of a refresh of the active vault and the welcome note lookup of
// a new vault.
//
// Every caller holds VAULT_CONFIG_LOCK for the whole call and has run the
// save handshake where its operation asks for one; nothing here takes either.
// Lock order: the relay's locks (inside stop_remote_agent), the organizer's
// transition lock, the registry's lock, the organizer's own locks, the brief
// supervisor's; the event and the new watcher come after all are released.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/corpus_state.h"
#include "vault/vault_host.h"

namespace vault {

inline constexpr std::string_view kAlreadyOpenRefusal = "the selected vault is already open";
inline constexpr std::string_view kUnsafeOutgoingRoute = "the outgoing vault could not be assigned a safe route";
inline constexpr std::string_view kActiveVaultUnavailable = "the active vault is unavailable";

// Makes `folder` the active vault. True when the active vault changed; false
// when the folder already is the active vault (also under another path form),
// and then nothing at all happens.
//
// A folder that no root has is opened (adopted: as a plain folder in its own
// layout, with a Main tree seeded from disk; otherwise as the application's
// vault, writable) and walked; a folder that a linked folder or connected
// vault already has is promoted from that root. Then the relay stops, and
// under the organizer's transition lock and the registry's lock the registry
// file is retargeted at the folder (the previous vault stays open as a
// connected vault under the id the file now gives it, or is closed), the
// stores change places, the organizer is reset and the brief's child
// stopped. A newly opened folder is allowed in the web view's scope and gets
// a live watcher ("velkin: new active vault has no live watcher ({}) —
// refresh remains available" when it cannot). Last, velkin:vault-changed.
//
// A refusal before the stores change places leaves corpus.json byte for
// byte as it was (it is put back when the retarget had already rewritten it),
// so the next start opens the vault that is in use. A privileged folder is
// refused before anything else (reject_privileged_folder), whoever called.
// Errors: the store's,
// "corpus lock poisoned", "remote agent … lock poisoned", "Librarian
// transition lock poisoned", "corpus root unavailable: {}", the
// k…Refusal/kUnsafeOutgoingRoute/kActiveVaultUnavailable sentences above,
// and the registry edit's.
base::Result<bool> activate_vault_path_live(const VaultHost& host, const std::filesystem::path& folder,
                                            bool adopted);

// Swaps a freshly opened, walked store in for the root `root_id` under the
// organizer's transition lock, then resets the organizer. The registry keeps
// the old root when the lock is poisoned or the replacement fails (its
// sentence).
base::Status install_refreshed_vault_locked(const VaultHost& host, store::CorpusState& registry,
                                            std::string_view root_id, store::CorpusStore store);

// "velkin:vault-changed" to every window, null payload.
void emit_vault_changed(const VaultHost& host);

inline constexpr std::string_view kWelcomeNoteRel = "Welcome to Velkin.md";

// The wire id of "Welcome to Velkin.md" in the root "default" (its bare note
// id). Errors: "corpus lock poisoned", "corpus root unavailable: default",
// "note not found: {}".
base::Result<std::string> welcome_note_wire_id(store::CorpusState& registry);

}  // namespace vault
