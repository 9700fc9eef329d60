#pragma once
// What the contract commands (the `tavrin_` family) take from the running
// application, and the events the vault watchers send to its windows.
#include <filesystem>
#include <functional>
#include <vector>

#include "commands/host.h"
#include "store/root_watchers.h"
#include "vault/contract_write.h"
#include "vault/registry_file.h"

namespace commands {

// The contract commands' registry: corpus.json of the application's
// configuration folder, read afresh (and derived from the older files when
// needed, with the migration's lines on standard error) on every call. The
// application registers it as a state object at start-up.
vault::ContractEnv app_contract_env(vault::AppFolders folders);

// "velkin:corpus-changed" with a null payload to the window "main", then to
// the window "chat".
void emit_corpus_changed(Host& host);

// The watchers' services over the application: window events through
// `host`, the active root from the vault registry (store::CorpusState)
// registered in the host's states (none registered yet: not known), and the
// recovery and organizer hand-off given by their owners (either may be
// empty).
store::WatcherServices watcher_services(
    Host& host, std::function<bool(const std::filesystem::path&)> recover_removed_active_vault = {},
    std::function<void(const std::filesystem::path&, const std::vector<std::filesystem::path>&)> enqueue_changes =
        {});

}  // namespace commands
