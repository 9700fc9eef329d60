// The vault lifecycle commands: choosing, switching, refreshing, linking and
// connecting vaults. Each runs its body on a blocking-pool worker (the
// bodies wait for the picker and for every window to save) and reaches the
// running application through the process-wide corpus::VaultHost.
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "vault/vault_host.h"
#include "vault/vault_linking.h"
#include "vault/vault_switching.h"

namespace commands {

namespace {

constexpr const char* kVaultWorkerFailed = "vault worker failed ({})";
constexpr const char* kRefreshWorkerFailed = "vault refresh worker failed ({})";

std::optional<std::filesystem::path> as_folder(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

}  // namespace

void register_vault_lifecycle_commands(CommandTable& table) {
  using corpus::VaultHost;
  table.add("corpus_add_folder", kVaultWorkerFailed,
            handler([](VaultHost& host,
                       std::optional<std::string> path) { return corpus::corpus_add_folder_blocking(host, as_folder(path)); },
                    state<VaultHost>("host"), arg<std::optional<std::string>>("path")));
  table.add("corpus_choose_folder", kVaultWorkerFailed,
            handler([](VaultHost& host, std::optional<std::string> path) {
              return corpus::corpus_choose_folder_blocking(host, as_folder(path));
            },
                    state<VaultHost>("host"), arg<std::optional<std::string>>("path")));
  table.add("corpus_connect_brain", kVaultWorkerFailed,
            handler([](VaultHost& host, std::optional<std::string> path) {
              return corpus::corpus_connect_brain_blocking(host, as_folder(path));
            },
                    state<VaultHost>("host"), arg<std::optional<std::string>>("path")));
  table.add("corpus_switch_vault", kVaultWorkerFailed,
            handler([](VaultHost& host, std::string id) { return corpus::corpus_switch_vault_blocking(host, id); },
                    state<VaultHost>("host"), arg<std::string>("id")));
  table.add("corpus_refresh_vault", kRefreshWorkerFailed,
            handler([](VaultHost& host, std::string id) { return corpus::refresh_vault_blocking(host, id); },
                    state<VaultHost>("host"), arg<std::string>("id")));
  table.add("corpus_refresh_active_vault", kRefreshWorkerFailed,
            handler([](VaultHost& host) { return corpus::refresh_vault_blocking(host, corpus::kDefaultRootId); },
                    state<VaultHost>("host")));
}

}  // namespace commands
