// The commands about the set of vault roots rather than their contents: the
// Settings screen's vault list, whether the application was set up before,
// forgetting a connected vault or a linked folder, and seeding the welcome
// lessons into the active vault.
//
// The list and the status only read (the registry may be migrated from older
// files on the way). Forgetting holds the vault configuration lock and, for a
// linked folder, waits for every window to save, so both forgetting commands
// run on the blocking pool.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "base/json.h"
#include "commands/command_table.h"
#include "vault/registry_file.h"
#include "vault/vault_forgetting.h"
#include "vault/vault_host.h"
#include "vault/vault_list.h"
#include "vault/welcome_seeding.h"

namespace commands {

namespace {

using store::CorpusState;
using vault::VaultHost;

constexpr const char* kForgetWorkerFailed = "vault forget worker failed ({})";

vault::AppFolders list_app_folders(Host& host) {
  vault::AppFolders folders = vault::current_app_folders();
  auto config = host.config_dir();
  folders.config = config ? std::optional<std::filesystem::path>(*config) : std::nullopt;
  return folders;
}

}  // namespace

void register_vault_list_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto vaults = state<VaultHost>("host");
  auto id = arg<std::string>("id");

  table.add("corpus_list_config", handler([](Host& host) -> Reply {
              return vault::vault_list_record(list_app_folders(host), std::cerr);
            },
                                          host()));
  table.add(
      "corpus_status",
      handler([](Host& host) -> Reply { return base::OrderedJson(vault::has_existing_setup(list_app_folders(host))); },
              host()));
  table.add("corpus_forget_brain", kForgetWorkerFailed,
            handler([](CorpusState& open, VaultHost& vault_host,
                       std::string root_id) { return vault::forget_brain(vault_host, open, root_id); },
                    registry, vaults, id));
  table.add("corpus_forget_folder", kForgetWorkerFailed,
            handler([](CorpusState& open, VaultHost& vault_host,
                       std::string root_id) { return vault::forget_folder(vault_host, open, root_id); },
                    registry, vaults, id));
  table.add("corpus_seed_welcome", handler([](CorpusState& open) -> Reply {
              return reply_from(vault::seed_welcome_lessons(open),
                                [](const vault::WelcomeSeed& seed) { return vault::to_json(seed); });
            },
                                           registry));
}

}  // namespace commands
