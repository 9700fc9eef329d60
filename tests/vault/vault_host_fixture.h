#pragma once
// A running application without windows for the vault-changing operations:
// temporary configuration and home folders, a registry with the active vault
// open, folder grants, and a VaultHost whose handshake, picker, relaunch,
// watchers, scope and events are recorded in one line log.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/corpus_state.h"
#include "support/line_log.h"
#include "support/temp_dir.h"
#include "vault/folder_authorizations.h"
#include "vault/open_store.h"
#include "vault/registry_file.h"
#include "vault/vault_host.h"

namespace vault_host_testing {

namespace fs = std::filesystem;

class VaultWorld {
 public:
  VaultWorld() {
    fs::create_directories(config());
    fs::create_directories(home());
    host.folders = {config(), home()};
    host.registry = [this] { return registry; };
    host.grants = [this] { return grants; };
    host.save_windows = [this]() -> base::Status {
      log.add("save");
      if (save_failure) return base::fail(*save_failure);
      return {};
    };
    host.relaunch = [this]() -> base::Status {
      log.add("relaunch");
      return {};
    };
    host.pick_folder = [this](std::string_view title,
                              const fs::path&) -> base::Result<std::optional<fs::path>> {
      log.add(fmt::format("pick {}", title));
      return picked;
    };
    host.allow_asset_root = [this](const fs::path& folder) { log.add("scope " + folder.string()); };
    host.start_watcher = [this](store::WatcherKind kind, const fs::path& folder,
                                std::shared_ptr<store::SuppressSet>) -> base::Status {
      log.add(fmt::format("watch {} {}", kind == store::WatcherKind::Live ? "live" : "linked", folder.string()));
      return {};
    };
    host.emit_vault_changed = [this] { log.add("vault-changed"); };
    host.emit_corpus_changed = [this] { log.add("corpus-changed"); };
    host.reset_organizer = [this] { log.add("organizer reset"); };
    host.stop_brief_child = [this] { log.add("brief stopped"); };
    host.diagnostics = &diagnostics;
  }

  fs::path config() const { return tmp_ / "config"; }
  fs::path home() const { return tmp_ / "home"; }
  fs::path path(std::string_view rel) const { return tmp_ / "home" / rel; }

  // A contract vault with this id (contract 3.8 unless given) and a note.
  fs::path make_vault(std::string_view rel, std::string_view id, std::string_view contract = "3.8") const {
    tmp_.write(fmt::format("home/{}/tavrin.json", rel),
               fmt::format(R"({{"id": "{}", "contract": "{}"}})", id, contract));
    tmp_.write(fmt::format("home/{}/wiki/note.md", rel), "# Note\n");
    return path(rel);
  }
  fs::path make_plain(std::string_view rel) const {
    tmp_.write(fmt::format("home/{}/plan.md", rel), "# Plan\n");
    return path(rel);
  }
  fs::path make_empty(std::string_view rel) const {
    fs::create_directories(path(rel));
    return path(rel);
  }

  // Opens the folder as a root of the registry (adopted for a plain one).
  void open_root(std::string_view id, const fs::path& folder, bool adopted = false) {
    auto store = adopted ? store::CorpusStore::open_adopted(folder) : vault::open_store(folder, false);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store->ensure_walked());
    ASSERT_TRUE(registry->insert(id, std::move(*store)));
  }

  // corpus.json naming the vault and the connected vaults (id, folder, tavrinId).
  void write_registry(const fs::path& vault, bool adopted,
                      std::vector<std::tuple<std::string, fs::path, std::optional<std::string>>> brains = {}) {
    vault::CorpusConfig config;
    config.version = 1;
    config.corpus = {vault.string(), adopted};
    for (auto& [id, folder, tavrin_id] : brains) {
      config.brains.push_back(vault::ConnectedBrain{id, id, folder.string(), tavrin_id, "local",
                                                     vault::TavrinPerms::ChatsInbox});
    }
    ASSERT_TRUE(vault::write_corpus_config(host.folders, config));
  }
  // The contract vault "a" (id "qv_a") named by the registry as the vault
  // and open as its default root.
  fs::path open_vault_a() {
    fs::path a = make_vault("a", "qv_a");
    write_registry(a, false);
    open_root("default", a);
    return a;
  }
  // The vault "a" with the contract vault "lab" (id "qv_lab") connected as
  // "lab", both open.
  struct VaultAndLab {
    fs::path a;
    fs::path lab;
  };
  VaultAndLab open_vault_a_and_lab() {
    fs::path a = make_vault("a", "qv_a");
    fs::path lab = make_vault("lab", "qv_lab");
    write_registry(a, false, {{"lab", lab, "qv_lab"}});
    open_root("default", a);
    open_root("lab", lab);
    return {a, lab};
  }
  vault::CorpusConfig registry_file() const {
    auto stored = vault::read_config(config() / "corpus.json");
    EXPECT_TRUE(stored);
    return stored.value_or(vault::CorpusConfig{});
  }

  fs::path active_root() {
    auto path = registry->default_root_path();
    return path ? *path : fs::path();
  }
  std::vector<std::string> root_ids() {
    std::vector<std::string> ids;
    auto guard = registry->lock();
    for (const auto& [id, store] : (*guard)->roots) ids.push_back(id);
    return ids;
  }

  vault::VaultHost host;
  std::shared_ptr<store::CorpusState> registry = std::make_shared<store::CorpusState>();
  std::shared_ptr<vault::FolderAuthorizations> grants = std::make_shared<vault::FolderAuthorizations>();
  testing_support::LineLog log;
  std::ostringstream diagnostics;
  std::optional<std::string> save_failure;
  std::optional<fs::path> picked;

 private:
  testing_support::TempDir tmp_;
};

}  // namespace vault_host_testing
