/*
 * Builds the set of callbacks through which the vault operations reach the running desktop. They
 * hold a plain pointer to the desktop and look up the state objects they need when called, not
 * when the host is built, so a state may be registered later. Missing watchers are an error, while
 * a missing remote agent or organizer turns its step into a success that does nothing.
 */
#include "shell/vault_host.h"

#include <iostream>

#include "base/json.h"
#include "organizer/organizer_state.h"
#include "shell/relaunch.h"
#include "shell/save_handshake.h"
#include "shell/window_states.h"
#include "shell/windows.h"
#include "store/root_watchers.h"
#include "workspace/remote_agent_state.h"

namespace shell {
namespace fs = std::filesystem;

std::shared_ptr<vault::VaultHost> make_vault_host(Desktop& desktop, vault::AppFolders folders) {
  auto host = std::make_shared<vault::VaultHost>();
  Desktop* d = &desktop;
  host->folders = std::move(folders);
  host->registry = [d] { return d->states().find<store::CorpusState>(); };
  host->grants = [d] { return d->states().find<vault::FolderAuthorizations>(); };
  host->save_windows = [d] { return flush_webviews_before_shutdown(*d); };
  host->relaunch = [d] { return relaunch_app(*d); };
  host->pick_folder = [d](std::string_view title, const fs::path& start) { return d->pick_folder(title, start); };
  host->allow_asset_root = [d](const fs::path& folder) { d->allow_asset_root(folder); };
  host->forbid_asset_root = [d](const fs::path& folder) { d->forbid_asset_root(folder); };
  host->start_watcher = [d](store::WatcherKind kind, const fs::path& folder,
                            std::shared_ptr<store::SuppressSet> suppress) -> base::Status {
    auto watchers = d->states().find<store::RootWatchers>();
    if (!watchers) return base::fail("the vault watchers are not running");
    auto started = watchers->start(kind, folder, std::move(suppress));
    if (!started) return base::fail(std::move(started.error()));
    // It runs for the rest of the process, as every watcher of a folder
    // opened while the application runs does.
    watchers->keep(std::move(*started));
    return {};
  };
  host->emit_vault_changed = [d] { d->emit_all(vault::kVaultChangedEvent, base::OrderedJson(nullptr)); };
  host->emit_corpus_changed = [d] { emit_corpus_changed(*d); };
  host->stop_remote_agent = [d]() -> base::Status {
    // With no relay registered there is nothing to stop, and the empty status counts as success.
    auto relay = d->states().find<workspace::remote_agent::RemoteAgentState>();
    return relay ? relay->stop() : base::Status{};
  };
  // The organizer holds still while the active vault changes, then forgets
  // the old vault's queue and memos.
  host->hold_organizer_transition = [d]() -> base::Result<std::unique_lock<std::mutex>> {
    auto organizer = d->states().find<organizer::OrganizerState>();
    // The hold lasts as long as the caller keeps the returned lock. Without an organizer the lock
    // is empty: it owns no mutex, and letting it go does nothing.
    if (!organizer) return std::unique_lock<std::mutex>();
    return organizer->handle.hold_transition();
  };
  host->reset_organizer = [d] {
    if (auto organizer = d->states().find<organizer::OrganizerState>()) organizer->handle.reset_for_vault();
  };
  host->diagnostics = &std::cerr;
  return host;
}

std::shared_ptr<vault::VaultHost> install_vault_host(Desktop& desktop) {
  vault::AppFolders folders = vault::current_app_folders();
  auto config = desktop.config_dir();
  // The desktop's answer replaces whatever current_app_folders put here; when there is none, the
  // field is cleared instead of keeping the earlier folder.
  folders.config = config ? std::optional(*config) : std::nullopt;
  desktop.states().add(make_vault_host(desktop, std::move(folders)));
  // Looked up again rather than kept from above, so the caller gets the host that is actually
  // registered, even if an earlier one stayed in place.
  return desktop.states().find<vault::VaultHost>();
}

}  // namespace shell
