#pragma once
// The running application as the vault-changing operations see it
// (vault::VaultHost): the registry and folder grants among the desktop's
// state objects, the save handshake, the relaunch, the folder picker over the
// main window (NativeDialogOpen raised while it shows), the web view's asset
// scope, watchers kept by the start-up's store::RootWatchers, and the
// window events, and the remote-agent relay's stop through its state object.
// The organizer and the daily brief are not in this build: their steps are
// skipped.
#include <memory>

#include "shell/desktop.h"
#include "vault/registry_file.h"
#include "vault/vault_host.h"

namespace shell {

// `desktop` must outlive the host.
std::shared_ptr<vault::VaultHost> make_vault_host(Desktop& desktop, vault::AppFolders folders);

// make_vault_host with the desktop's configuration folder, registered as a
// process-wide state object (the earlier one when already registered).
std::shared_ptr<vault::VaultHost> install_vault_host(Desktop& desktop);

}  // namespace shell
