/*
 * Binds the application's folders and windows to the callbacks that contract commands and vault
 * watchers call later. Nothing is loaded or looked up while the callbacks are being built; each
 * does its work when invoked.
 */
#include "commands/contract_env.h"
#include "base/json.h"

#include <iostream>

#include "store/corpus_state.h"

namespace commands {
namespace fs = std::filesystem;

vault::ContractEnv app_contract_env(vault::AppFolders folders) {
  vault::ContractEnv env;
  // The closure owns its copy of the folders, so the environment may outlive the caller's.
  env.load_registry = [folders = std::move(folders)] { return vault::load_or_migrate_config(folders, std::cerr); };
  return env;
}

void emit_corpus_changed(Host& host) {
  host.emit_to("main", store::kCorpusChangedEvent, nullptr);
  host.emit_to("chat", store::kCorpusChangedEvent, nullptr);
}

store::WatcherServices watcher_services(
    Host& host, std::function<bool(const fs::path&)> recover_removed_active_vault,
    std::function<void(const fs::path&, const std::vector<fs::path>&)> enqueue_changes) {
  store::WatcherServices services;
  // Holds the host by reference, so the host must outlive the returned services.
  services.emit_corpus_changed = [&host] { emit_corpus_changed(host); };
  services.active_root_path = [&host]() -> base::Result<fs::path> {
    auto state = host.states().find<store::CorpusState>();
    if (!state) return base::fail("the vault registry is not registered yet");
    return state->default_root_path();
  };
  services.recover_removed_active_vault = std::move(recover_removed_active_vault);
  services.enqueue_changes = std::move(enqueue_changes);
  return services;
}

}  // namespace commands
