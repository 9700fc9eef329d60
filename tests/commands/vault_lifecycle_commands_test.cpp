// The vault lifecycle commands reached by name: arguments, replies, and the
// running application reached through the process-wide VaultHost.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "store/corpus_state.h"
#include "support/temp_dir.h"
#include "vault/folder_authorizations.h"
#include "vault/open_store.h"
#include "vault/vault_host.h"

namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Reply;

// Runs the vault commands by name through a dispatcher and checks three things: the reply, the
// topics the host recorded and the number of window saves. The constructor fills a VaultHost with
// callbacks that capture the fixture and registers it with the host, where the commands look it
// up. A command therefore reaches the registry, the folder grants and the save counter through
// that object, and its announcement comes back through host_. Tests put vaults or grants in place
// before they make a call.
class VaultLifecycleCommandsTest : public ::testing::Test {
 protected:
  VaultLifecycleCommandsTest() {
    fs::create_directories(tmp_ / "config");
    fs::create_directories(tmp_ / "home");
    vault_host_->folders = {tmp_ / "config", tmp_ / "home"};
    // The callbacks read the member when they run, so a command works on the same registry the
    // test fills later through registry_.
    vault_host_->registry = [this] { return registry_; };
    vault_host_->grants = [this] { return grants_; };
    vault_host_->save_windows = [this] {
      ++saves_;
      return base::Status{};
    };
    vault_host_->emit_vault_changed = [this] { host_.emit_all(vault::kVaultChangedEvent, nullptr); };
    host_.states().add(vault_host_);
  }

  fs::path vault(std::string_view name, std::string_view id) {
    // The doubled braces are literal ones to fmt; single pairs take the name and the id. The
    // marker file is what gives the folder its vault id.
    tmp_.write(fmt::format("home/{}/tavrin.json", name), fmt::format(R"({{"id": "{}", "contract": "3.8"}})", id));
    return tmp_ / "home" / name;
  }
  Reply call(std::string_view name, std::string_view args = "{}") {
    return dispatcher_.dispatch_and_wait(name, commands::Args(Json::parse(args)));
  }
  std::vector<std::string> topics() const {
    std::vector<std::string> out;
    for (const auto& m : host_.messages()) out.push_back(m.topic);
    return out;
  }

  // Members are built in declaration order, and host_ takes a path inside this folder, so tmp_ has
  // to stand before it.
  testing_support::TempDir tmp_;
  int saves_ = 0;
  std::shared_ptr<vault::VaultHost> vault_host_ = std::make_shared<vault::VaultHost>();
  std::shared_ptr<store::CorpusState> registry_ = std::make_shared<store::CorpusState>();
  std::shared_ptr<vault::FolderAuthorizations> grants_ = std::make_shared<vault::FolderAuthorizations>();
  commands::RecordingHost host_{tmp_ / "config"};
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{host_, table_};
};

TEST_F(VaultLifecycleCommandsTest, CreatingAVaultRepliesTheWelcomeNotesBareIdAndAnnouncesIt) {
  fs::path fresh = tmp_ / "home" / "fresh";
  fs::create_directories(fresh);
  // The grant comes first because the command is given a path directly, not one chosen in a
  // picker.
  ASSERT_TRUE(grants_->authorize(fresh));
  Reply reply = call("corpus_init_tavrin", fmt::format(R"({{"path": "{}", "brainEnabled": true}})", fresh.string()));
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_TRUE(reply->is_string());
  // A colon would mark an id with a root prefix; the new vault's note has to come back without
  // one.
  EXPECT_EQ(reply->get<std::string>().find(':'), std::string::npos);
  EXPECT_EQ(topics(), (std::vector<std::string>{"velkin:vault-changed"}));
  EXPECT_EQ(saves_, 1);

  // A missing argument fails before any work.
  EXPECT_EQ(call("corpus_init_tavrin", fmt::format(R"({{"path": "{}"}})", fresh.string())).error(),
            "invalid args `brainEnabled` for command `corpus_init_tavrin`: command corpus_init_tavrin missing "
            "required key brainEnabled");
  EXPECT_EQ(saves_, 1);
}

TEST_F(VaultLifecycleCommandsTest, SwitchingAndRefreshingReplyAsTheFrontEndExpects) {
  fs::path a = vault("a", "qv_a");
  auto store = vault::open_store(a, false);
  // The store is walked before it moves into the registry, as the local handle is not used after
  // the move.
  ASSERT_TRUE(store && store->ensure_walked());
  ASSERT_TRUE(registry_->insert("default", std::move(*store)));

  EXPECT_EQ(call("corpus_switch_vault", R"({"id": "nope"})").error(), "no such connected vault");
  // The unknown id is refused before the windows are saved, so the counter stays at zero.
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(call("corpus_refresh_active_vault"), Reply(Json(nullptr)));
  EXPECT_EQ(call("corpus_refresh_vault", R"({"id": "default"})"), Reply(Json(nullptr)));
  // One event for each of the two refreshes; the refused switch added none.
  EXPECT_EQ(topics(), (std::vector<std::string>{"velkin:vault-changed", "velkin:vault-changed"}));
  // The picker is not in this host: choosing without a path changes nothing.
  EXPECT_EQ(call("corpus_choose_folder", R"({"path": null})"), Reply(Json(false)));
  EXPECT_EQ(call("corpus_add_folder"), Reply(Json(false)));
}

TEST_F(VaultLifecycleCommandsTest, WithoutTheVaultHostTheCommandsSaySo) {
  // This host shares the command table but has no VaultHost registered, so the lookup fails and
  // the error names the missing state.
  commands::RecordingHost bare{tmp_ / "config"};
  commands::Dispatcher dispatcher{bare, table_};
  Reply reply = dispatcher.dispatch_and_wait("corpus_refresh_active_vault", commands::Args(Json::object()));
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().find("state not managed"), std::string::npos) << reply.error();
}

}  // namespace
