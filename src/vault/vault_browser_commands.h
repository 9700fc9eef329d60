#pragma once
// The nine commands of the web front end that drive the Home folder browser.
// Each takes its parsed arguments and answers its reply record or the error
// sentence; the dispatcher serialises the reply (`to_json` for a view).
#include <string>

#include "base/result.h"
#include "platform/launcher.h"
#include "vault/folder_authorizations.h"
#include "vault/vault_browser.h"

namespace vault::browser {

struct StartArgs {
  bool require_empty = false;  // "requireEmpty"
};

struct NameArgs {
  std::string name;  // "name"
};

// Opens a new session at Home, replacing any open one once its first view
// has been built.
base::Result<VaultBrowserView> vault_browser_start(VaultBrowserState& state, const StartArgs& args);

// Enters the named child folder.
base::Result<VaultBrowserView> vault_browser_open_child(VaultBrowserState& state, const NameArgs& args);

// Moves to the parent folder, never above Home.
base::Result<VaultBrowserView> vault_browser_go_back(VaultBrowserState& state);

// Lists the current folder again.
base::Result<VaultBrowserView> vault_browser_refresh(VaultBrowserState& state);

// Creates the named child folder (or takes an existing one) and enters it.
base::Result<VaultBrowserView> vault_browser_create_folder(VaultBrowserState& state, const NameArgs& args);

// Grants the current folder and closes the session; answers the granted
// canonical path.
base::Result<std::string> vault_browser_select(VaultBrowserState& state, vault::FolderAuthorizations& grants);

// Grants the named child folder and closes the session; answers its path.
base::Result<std::string> vault_browser_select_child(VaultBrowserState& state, vault::FolderAuthorizations& grants,
                                                     const NameArgs& args);

// Closes the session, open or not (reply null).
base::Status vault_browser_cancel(VaultBrowserState& state);

// Shows the current folder in the file manager without waiting (reply null).
base::Status vault_browser_reveal(VaultBrowserState& state, platform::Launcher& launcher);

}  // namespace vault::browser
