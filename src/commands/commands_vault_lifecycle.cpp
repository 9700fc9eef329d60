// The vault lifecycle commands: choosing, switching, refreshing, creating,
// importing, linking and connecting vaults. Each runs its body on a blocking-pool worker (the
// bodies wait for the picker and for every window to save) and reaches the
// running application through the process-wide vault::VaultHost.
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "vault/vault_host.h"
#include "vault/new_vault.h"
#include "vault/vault_linking.h"
#include "vault/vault_switching.h"

namespace commands {

namespace {

// Each sentence is passed to table.add beside the command name and is what a caller reads when the
// worker ends abnormally. Commands that share a sentence, such as adding a folder and switching
// vaults, can't be told apart by it.
constexpr const char* kVaultWorkerFailed = "vault worker failed ({})";
constexpr const char* kRefreshWorkerFailed = "vault refresh worker failed ({})";
constexpr const char* kImportWorkerFailed = "vault import worker failed ({})";

// Keeps "no path given" distinct from a path: null stays nullopt, while "/data/notes" becomes that
// path. An empty string counts as given and yields an empty path, and nothing here checks that the
// folder exists.
std::optional<std::filesystem::path> as_folder(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

}  // namespace

// The extractors after each lambda supply its parameters by position, so both lists must keep the
// same order. The lambdas capture nothing, so they hold no reference to this function's locals
// once it returns.
void register_vault_lifecycle_commands(CommandTable& table) {
  using vault::VaultHost;
  table.add(
      "corpus_add_folder", kVaultWorkerFailed,
      handler([](VaultHost& host,
                 std::optional<std::string> path) { return vault::corpus_add_folder_blocking(host, as_folder(path)); },
              state<VaultHost>("host"), arg<std::optional<std::string>>("path")));
  table.add("corpus_choose_folder", kVaultWorkerFailed,
            handler([](VaultHost& host, std::optional<std::string> path) {
              return vault::corpus_choose_folder_blocking(host, as_folder(path));
            },
                    state<VaultHost>("host"), arg<std::optional<std::string>>("path")));
  table.add("corpus_connect_brain", kVaultWorkerFailed,
            handler([](VaultHost& host, std::optional<std::string> path) {
              return vault::corpus_connect_brain_blocking(host, as_folder(path));
            },
                    state<VaultHost>("host"), arg<std::optional<std::string>>("path")));
  table.add("corpus_switch_vault", kVaultWorkerFailed,
            handler([](VaultHost& host, std::string id) { return vault::corpus_switch_vault_blocking(host, id); },
                    state<VaultHost>("host"), arg<std::string>("id")));
  table.add("corpus_refresh_vault", kRefreshWorkerFailed,
            handler([](VaultHost& host, std::string id) { return vault::refresh_vault_blocking(host, id); },
                    state<VaultHost>("host"), arg<std::string>("id")));
  // Both arguments are required here, and the path goes on as a plain string without passing
  // through as_folder.
  table.add("corpus_init_tavrin", kVaultWorkerFailed,
            handler([](VaultHost& host, std::string path,
                       bool brain_enabled) { return vault::corpus_init_tavrin_blocking(host, path, brain_enabled); },
                    state<VaultHost>("host"), arg<std::string>("path"), arg<bool>("brainEnabled")));
  // Source and destination are both strings, so swapping the two extractors would still compile
  // and would reverse the copy.
  table.add(
      "corpus_import_vault_copy", kImportWorkerFailed,
      handler([](VaultHost& host, std::string source,
                 std::string destination) { return vault::import_vault_copy_blocking(host, source, destination); },
              state<VaultHost>("host"), arg<std::string>("source"), arg<std::string>("destination")));
  // Takes no id from the caller: it runs the same refresh as corpus_refresh_vault, with the
  // default root's id filled in, so a change to that function affects both commands.
  table.add("corpus_refresh_active_vault", kRefreshWorkerFailed,
            handler([](VaultHost& host) { return vault::refresh_vault_blocking(host, store::kDefaultRootId); },
                    state<VaultHost>("host")));
}

}  // namespace commands
