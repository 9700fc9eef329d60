// Forgetting a connected vault in the running application: through the
// desktop's vault host the web view's asset scope forbids the vault's folder
// and the windows that list vaults are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/json.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "shell/fake_desktop.h"
#include "shell/vault_host.h"
#include "store/corpus_state.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"
#include "vault/registry_file.h"

namespace {

namespace fs = std::filesystem;

// Runs the real command table and dispatcher over a fake desktop, so the command reaches the
// registry and the vault host the way it does in the application.
TEST(VaultForgetScope, AForgottenVaultsFolderIsForbiddenToTheWebView) {
  testing_support::TempDir tmp;
  tmp.write("work/tavrin.json", R"({"id":"qv_work","contract":"3.8"})");
  tmp.write("work/wiki/.keep", "");
  shell::FakeDesktop desktop(tmp / "config");
  desktop.add_window("main");

  auto registry = std::make_shared<store::CorpusState>();
  auto opened = vault::open_store(tmp / "work", false);
  ASSERT_TRUE(opened) << opened.error();
  // The root is copied before the store is moved into the registry. The config entry and the
  // expected request both use this string, so they agree on the form open_store gives the path.
  const fs::path folder = opened->root();
  ASSERT_TRUE(registry->insert("work", std::move(*opened)));
  desktop.states().add<store::CorpusState>(registry);

  vault::CorpusConfig config;
  config.version = 1;
  config.corpus = {(tmp / "home").string(), false};
  config.brains.push_back({"work", "Work", folder.string(), "qv_work", std::nullopt, vault::TavrinPerms::ChatsInbox});
  vault::AppFolders folders{tmp / "config", tmp / "user"};
  ASSERT_TRUE(vault::write_corpus_config(folders, config));
  ASSERT_NE(shell::install_vault_host(desktop), nullptr);

  commands::CommandTable table = commands::build_command_table();
  commands::Dispatcher dispatcher(desktop, table);
  // Drops whatever the setup recorded, so the requests found below come from the command alone.
  desktop.clear_requests();
  EXPECT_EQ(dispatcher.dispatch_and_wait("corpus_forget_brain", commands::Args(commands::Json{{"id", "work"}})),
            commands::Reply(commands::Json(nullptr)));
  auto requests = desktop.requests();
  // Searched for rather than compared as a whole list, so other requests and their order do not
  // matter here.
  EXPECT_NE(std::find(requests.begin(), requests.end(), "forbid_asset_root " + folder.string()), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), "emit main velkin:corpus-changed"), requests.end());
  // The shared pointer still held by the test shows that the running registry lost the entry.
  EXPECT_FALSE(*registry->has_root("work"));
}

}  // namespace
