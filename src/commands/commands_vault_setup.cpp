// Picking a folder for a vault, inspecting it, and the contract validation
// request: the commands that prepare a folder before a lifecycle command
// (create, choose, link, import) uses it.
#include <iostream>

#include "base/json.h"
#include "base/unicode.h"
#include "commands/command_table.h"
#include "vault/contract_validate.h"
#include "vault/contract_write.h"
#include "vault/folder_authorizations.h"
#include "vault/picked_folder_report.h"
#include "vault/privileged_root.h"
#include "vault/registry_file.h"
#include "vault/vault_locations.h"

namespace commands {

namespace {

using vault::FolderAuthorizations;

constexpr std::string_view kPickerTitle = "Choose a Velkin vault";

vault::AppFolders setup_app_folders(Host& host) {
  vault::AppFolders folders = vault::current_app_folders();
  auto config = host.config_dir();
  folders.config = config ? std::optional<std::filesystem::path>(*config) : std::nullopt;
  return folders;
}

// Only a folder the user granted may be inspected; the inspection changes
// nothing and takes no lock.
Reply inspect_folder(FolderAuthorizations& grants, std::string path) {
  auto folder = grants.require(path);
  if (!folder) return std::unexpected(folder.error());
  return reply_from(vault::inspect::inspect_vault_path(*folder),
                    [](const vault::inspect::InspectReport& report) { return vault::inspect::to_json(report); });
}

// The native picker; the picked folder is granted for the lifecycle
// commands that follow. A folder the privileged-folder rule refuses keeps no
// grant, so no later command (inspection included) can use it.
Reply pick_folder(Host& host, FolderAuthorizations& grants) {
  vault::AppFolders folders = setup_app_folders(host);
  auto picked = host.pick_folder(kPickerTitle, vault::location::picker_start(folders));
  if (!picked) return std::unexpected(picked.error());
  if (!*picked) return base::OrderedJson(nullptr);
  auto folder = grants.authorize(**picked);
  if (!folder) return std::unexpected(folder.error());
  vault::PrivilegedPlaces places = vault::current_privileged_places();
  if (folders.config) places.config_dir = folders.config;
  if (auto allowed = vault::reject_privileged_root(*folder, places); !allowed) {
    (void)grants.revoke(*folder);
    return std::unexpected(allowed.error());
  }
  return base::OrderedJson(base::to_valid_utf8(folder->native()));
}

Reply validate(vault::ContractEnv& env, std::string root) {
  auto resolve = [&env](std::string_view given) { return vault::resolve_root(env, given); };
  return reply_from(vault::tavrin_validate_blocking(resolve, root),
                    [](const vault::ValidationResult& result) { return vault::to_json(result); });
}

}  // namespace

void register_vault_setup_commands(CommandTable& table) {
  auto grants = state<FolderAuthorizations>("authorizations");
  table.add("corpus_inspect_folder", "vault inspection worker failed ({})",
            handler(inspect_folder, grants, arg<std::string>("path")));
  table.add("tavrin_pick_folder", "picker worker failed ({})", handler(pick_folder, host(), grants));
  table.add("tavrin_validate", "validate worker failed ({})",
            handler(validate, state<vault::ContractEnv>("env"), arg<std::string>("root")));
}

}  // namespace commands
