// The Home folder browser's nine commands.
#include "commands/command_table.h"
#include "base/json.h"
#include "platform/launcher.h"
#include "vault/folder_authorizations.h"
#include "vault/vault_browser.h"
#include "vault/vault_browser_commands.h"

namespace commands {

namespace {

using vault::FolderAuthorizations;
using vault::browser::VaultBrowserState;
using vault::browser::VaultBrowserView;

// The five commands that start, move, refresh or add a folder reply through here, so the caller
// gets the resulting view at once and needs no second call to fetch it.
Reply view_reply(base::Result<VaultBrowserView> view) {
  return reply_from(std::move(view), [](const VaultBrowserView& v) { return vault::browser::to_json(v); });
}

// The flag is wrapped in a request and read by the browser code; nothing is tested for emptiness
// here.
Reply start(VaultBrowserState& browser, bool require_empty) {
  return view_reply(vault::browser::vault_browser_start(browser, {require_empty}));
}
// Just a child's name is sent, not a path: the folder it belongs to is held in VaultBrowserState.
// The result therefore depends on the calls made before it.
Reply open_child(VaultBrowserState& browser, std::string name) {
  return view_reply(vault::browser::vault_browser_open_child(browser, {std::move(name)}));
}
Reply go_back(VaultBrowserState& browser) { return view_reply(vault::browser::vault_browser_go_back(browser)); }
Reply refresh(VaultBrowserState& browser) { return view_reply(vault::browser::vault_browser_refresh(browser)); }
// Like open_child, it takes a bare name that is resolved against the browser's state, and it
// answers with a view rather than with the new folder's path.
Reply create_folder(VaultBrowserState& browser, std::string name) {
  return view_reply(vault::browser::vault_browser_create_folder(browser, {std::move(name)}));
}
// The two select commands are the ones given the folder authorizations, and they reply with a
// string instead of a view. This one takes no name and works from the browser's state.
base::Result<std::string> select_current(VaultBrowserState& browser, FolderAuthorizations& grants) {
  return vault::browser::vault_browser_select(browser, grants);
}
// Saves the caller from opening a child first: the name is sent along with the selection.
base::Result<std::string> select_child(VaultBrowserState& browser, FolderAuthorizations& grants, std::string name) {
  return vault::browser::vault_browser_select_child(browser, grants, {std::move(name)});
}
// Replies with a status alone, so no view comes back for the caller to show.
base::Status cancel(VaultBrowserState& browser) { return vault::browser::vault_browser_cancel(browser); }
// No folder is passed in; what to reveal comes from the browser's state, so the caller cannot
// point it at a path of its own.
base::Status reveal(VaultBrowserState& browser, platform::Launcher& launcher) {
  return vault::browser::vault_browser_reveal(browser, launcher);
}

}  // namespace

// All nine handlers draw on the same VaultBrowserState, which is what lets one call continue from
// where the last one left off. The shared name source serves create_folder, open_child and
// select_child, so these three use the same argument key.
void register_vault_browser_commands(CommandTable& table) {
  auto browser = state<VaultBrowserState>("state");
  auto grants = state<FolderAuthorizations>("authorizations");
  auto name = arg<std::string>("name");

  table.add("vault_browser_cancel", handler(cancel, browser));
  table.add("vault_browser_create_folder", handler(create_folder, browser, name));
  table.add("vault_browser_go_back", handler(go_back, browser));
  table.add("vault_browser_open_child", handler(open_child, browser, name));
  table.add("vault_browser_refresh", handler(refresh, browser));
  table.add("vault_browser_reveal", handler(reveal, browser, state<platform::Launcher>("launcher")));
  table.add("vault_browser_select", handler(select_current, browser, grants));
  table.add("vault_browser_select_child", handler(select_child, browser, grants, name));
  // The flag is a plain bool and not an optional, so no default is supplied here for a caller that
  // leaves it out.
  table.add("vault_browser_start", handler(start, browser, arg<bool>("requireEmpty")));
}

}  // namespace commands
