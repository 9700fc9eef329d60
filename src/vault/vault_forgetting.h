#pragma once
// Forgetting a linked folder or a connected vault while the application
// runs. Both hold VAULT_CONFIG_LOCK for their whole run and wait for slow
// things (the registry's lock, the windows' save handshake), so they run on
// a worker, never on the thread that delivers the windows' answers.
#include <string_view>

#include "base/result.h"
#include "store/corpus_state.h"
#include "vault/vault_host.h"

namespace vault {

inline constexpr std::string_view kNotesFolderCannotBeRemoved = "That's your notes folder \u2014 it can't be removed.";

// Disconnects the root `id` at once: refuses "default"
// (kForgetActiveVault) and an id `registry` does not hold
// (kNoSuchConnectedVault); forget_root removes it from corpus.json (its
// sentence returned, the root left open); the root leaves `registry`, which
// closes its store; the web view may no longer load its files (the folder as
// registered and its canonical form are forbidden in the asset scope); the
// vault lists are told (emit_corpus_changed). Lock order: VAULT_CONFIG_LOCK,
// then the registry's, held from the lookup to the removal.
base::Status forget_brain(VaultHost& host, store::CorpusState& registry, std::string_view id);

// Removes the root `id` from corpus.json and restarts: refuses "default"
// (kNotesFolderCannotBeRemoved); runs the save handshake (its sentence
// returned, nothing else done); forget_root (its sentence returned); forbids
// the root's folder in the asset scope, so the running instance serves none
// of its files even when the restart fails; relaunches (its sentence
// returned, corpus.json keeping the change).
base::Status forget_folder(VaultHost& host, store::CorpusState& registry, std::string_view id);

}  // namespace vault
