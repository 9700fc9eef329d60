// The vault list, the setup status and forgetting connected vaults and
// linked folders by name: corpus.json, the remembered locations, the open
// roots and the web view's asset scope before and after.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault/registry_file.h"
#include "vault/vault_host.h"
#include "vault/vault_locations.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

// Checks how listing and forgetting vaults change the configuration, the remembered locations, the
// open roots and the files the web view may load. The VaultHost callbacks append to one shared
// log, so a test can compare the order of effects as well as their presence. configure() writes
// the same set of roots to the registry and to disk, and tests that need a set-up installation
// call it first. The results that save and relaunch return are fields, which lets a test make
// either step fail and see what had already happened.
class VaultListCommandsTest : public VaultCommandsTest {
 protected:
  VaultListCommandsTest() {
    // The default vault folder lies below the home folder.
    env_.set("HOME", (tmp_ / "user").string());
    folders_.config = tmp_ / "config";
    folders_.home = tmp_ / "user";
    // The host gets a copy of the paths, so folders_ must be filled in before this assignment.
    vault_host_->folders = folders_;
    vault_host_->registry = [this] { return state_; };
    vault_host_->forbid_asset_root = [this](const fs::path& folder) { log_.push_back("forbid " + folder.string()); };
    vault_host_->emit_corpus_changed = [this] { log_.push_back("corpus-changed"); };
    // The call is logged before its result is returned, so a failing save still leaves its entry
    // in the log.
    vault_host_->save_windows = [this]() -> base::Status {
      log_.push_back("save");
      return save_;
    };
    vault_host_->relaunch = [this]() -> base::Status {
      log_.push_back("relaunch");
      return relaunch_;
    };
    vault_host_->diagnostics = &diagnostics_;
    host_.states().add<vault::VaultHost>(vault_host_);
  }

  // The vault "home", the connected vaults "work" (contract qv_work) and
  // "lab", and the linked folder "notes", each open.
  void configure() {
    // add_root writes the same marker id, qv_test, into home, work and lab. The configuration
    // below records qv_work for work and no id for lab, so a reply shows whether its id came from
    // the marker or from the configuration.
    add_root("default", "home", /*contract=*/true);
    add_root("work", "work", /*contract=*/true);
    add_root("lab", "lab", /*contract=*/true);
    add_root("notes", "notes");
    vault::CorpusConfig config;
    config.version = 1;
    config.corpus = {(tmp_ / "home").string(), false};
    config.brains.push_back({"work", "Work", (tmp_ / "work").string(), "qv_work", "local",
                             vault::TavrinPerms::ChatsInbox});
    config.brains.push_back({"lab", "Lab", (tmp_ / "lab").string(), std::nullopt, std::nullopt,
                             vault::TavrinPerms::ReadOnly});
    config.folders.push_back({"notes", "Notes", (tmp_ / "notes").string(), true});
    config.active_brain_id = "work";
    // A failed ASSERT here leaves configure() but not the test that called it, which would go on
    // with a half-prepared setup.
    ASSERT_TRUE(vault::write_corpus_config(folders_, config));
    // One location belongs to a vault outside this configuration and one to work. Forgetting work
    // has to drop the second and keep the first.
    vault::location::VaultLocationRegistry locations;
    locations.locations.push_back({"qv_other", "/elsewhere", "b1"});
    locations.locations.push_back({"qv_work", (tmp_ / "work").string(), "b2"});
    ASSERT_TRUE(vault::location::write_registry(folders_, locations));
  }

  // The raw text lets a test show that a refused command left the file exactly as it was, beyond
  // having equal parsed values.
  std::string config_text() { return testing_support::read_file(tmp_ / "config/corpus.json"); }
  vault::CorpusConfig config() { return *vault::read_config(tmp_ / "config/corpus.json"); }
  bool open(std::string_view root_id) { return *state_->has_root(root_id); }

  testing_support::ScopedEnv env_;
  vault::AppFolders folders_;
  std::shared_ptr<vault::VaultHost> vault_host_ = std::make_shared<vault::VaultHost>();
  std::vector<std::string> log_;
  base::Status save_;
  base::Status relaunch_;
  std::ostringstream diagnostics_;
};

TEST_F(VaultListCommandsTest, FirstStartListsTheDefaultConfiguration) {
  Reply list = call("corpus_list_config");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> keys;
  for (const auto& item : list->items()) keys.push_back(item.key());
  // The keys are compared as a sequence, so the order in which the reply writes its members is
  // checked too.
  EXPECT_EQ(keys, (std::vector<std::string>{"corpus", "brains", "folders", "activeBrainId", "developmentReadOnly"}));
  EXPECT_EQ((*list)["brains"], Json::array());
  EXPECT_EQ((*list)["folders"], Json::array());
  EXPECT_EQ((*list)["activeBrainId"], nullptr);
  EXPECT_EQ((*list)["developmentReadOnly"], false);
}

TEST_F(VaultListCommandsTest, ListShowsEachRootsMarkerAndLibrarianSwitch) {
  configure();
  write("work/.velkin/settings.json", R"({"brainEnabled":false})");
  // The switch holds a string instead of a boolean. It does not count as off: the lab entry below
  // still reports brainEnabled as true, as home does with no settings file written.
  write("lab/.velkin/settings.json", R"({"brainEnabled":"no"})");
  Reply list = call("corpus_list_config");
  ASSERT_TRUE(list) << list.error();
  // Comparing the reply's text pins down member order and spelling, and shows home's id coming
  // from its marker.
  EXPECT_EQ(commands::reply_text(Reply(Json((*list)["corpus"]))),
            R"({"absPath":")" + (tmp_ / "home").string() +
                R"(","isTavrin":true,"tavrinId":"qv_test","perms":"chats+inbox","brainEnabled":true})");
  EXPECT_EQ(commands::reply_text(Reply(Json((*list)["brains"][0]))),
            R"({"id":"work","label":"Work","absPath":")" + (tmp_ / "work").string() +
                R"(","tavrinId":"qv_work","mode":"local","perms":"chats+inbox","brainEnabled":false})");
  // An id missing from the configuration is sent as null, although lab's marker on disk says
  // qv_test.
  EXPECT_EQ((*list)["brains"][1]["tavrinId"], nullptr);
  EXPECT_EQ((*list)["brains"][1]["perms"], "read-only");
  EXPECT_EQ((*list)["brains"][1]["brainEnabled"], true);
  EXPECT_EQ((*list)["folders"], Json::parse(R"([{"id":"notes","label":"Notes","absPath":")" +
                                            (tmp_ / "notes").string() + R"(","adopted":true}])"));
  EXPECT_EQ((*list)["activeBrainId"], "work");

  // A plain folder has no marker; a contract newer than supported is read-only.
  vault::CorpusConfig plain = config();
  // The main vault is pointed at the linked folder, which was created without tavrin.json, so
  // marker id and permissions both become null.
  plain.corpus.abs_path = (tmp_ / "notes").string();
  ASSERT_TRUE(vault::write_corpus_config(folders_, plain));
  Reply unmarked = call("corpus_list_config");
  EXPECT_EQ((*unmarked)["corpus"]["isTavrin"], false);
  EXPECT_EQ((*unmarked)["corpus"]["tavrinId"], nullptr);
  EXPECT_EQ((*unmarked)["corpus"]["perms"], nullptr);
  write("home/tavrin.json", R"({"id":"qv_test","contract":"99.0"})");
  plain.corpus.abs_path = (tmp_ / "home").string();
  ASSERT_TRUE(vault::write_corpus_config(folders_, plain));
  EXPECT_EQ((*call("corpus_list_config"))["corpus"]["perms"], "read-only");
}

TEST_F(VaultListCommandsTest, StatusTellsASetUpInstallationFromAFirstRun) {
  // Opening no roots and writing no corpus.json counts as a first run; configure() supplies both.
  EXPECT_EQ(call("corpus_status"), Reply(Json(false)));
  configure();
  EXPECT_EQ(call("corpus_status"), Reply(Json(true)));
}

TEST_F(VaultListCommandsTest, ForgettingAConnectedVaultClosesItAndRevokesItsFiles) {
  configure();
  const std::string before = config_text();
  EXPECT_EQ(call("corpus_forget_brain", R"({"id":"default"})"),
            failure("Switch to another vault before removing the current vault."));
  EXPECT_EQ(call("corpus_forget_brain", R"({"id":"nope"})"), failure("no such connected vault"));
  EXPECT_EQ(config_text(), before);
  // Neither refusal reached the callbacks, so no asset scope was withdrawn and no change was
  // announced.
  EXPECT_TRUE(log_.empty());

  EXPECT_EQ(call("corpus_forget_brain", R"({"id":"work"})"), Reply(Json(nullptr)));
  EXPECT_FALSE(open("work"));
  // The folder's files are forbidden before the change is announced, so a listener that reacts to
  // the event finds the access already gone.
  EXPECT_EQ(log_, (std::vector<std::string>{"forbid " + (tmp_ / "work").string(), "corpus-changed"}));
  vault::CorpusConfig after = config();
  ASSERT_EQ(after.brains.size(), 1u);
  EXPECT_EQ(after.brains[0].id, "lab");
  // work was the active vault, so the choice moves to lab, the one connected vault left.
  EXPECT_EQ(after.active_brain_id, "lab");
  auto locations = vault::location::read_registry(folders_);
  // The entry with work's id is gone from the remembered locations, while the unrelated qv_other
  // stays.
  ASSERT_EQ(locations.locations.size(), 1u);
  EXPECT_EQ(locations.locations[0].tavrin_id, "qv_other");
  Reply list = call("corpus_list_config");
  EXPECT_EQ((*list)["brains"].size(), 1u);

  // A linked folder can be disconnected the same way; the last connected
  // vault leaves no active one.
  EXPECT_EQ(call("corpus_forget_brain", R"({"id":"notes"})"), Reply(Json(nullptr)));
  EXPECT_EQ(call("corpus_forget_brain", R"({"id":"lab"})"), Reply(Json(nullptr)));
  EXPECT_EQ(config().active_brain_id, std::nullopt);
  EXPECT_TRUE(config().folders.empty());
  // Removing the other roots leaves the main vault open.
  EXPECT_TRUE(open("default"));
}

TEST_F(VaultListCommandsTest, AVaultOpenButNotConfiguredStaysOpenWhenTheRegistryRefuses) {
  configure();
  // This root is in the registry but not in corpus.json. The configuration decides, so the command
  // fails without closing it.
  add_root("stray", "stray");
  EXPECT_EQ(call("corpus_forget_brain", R"({"id":"stray"})"), failure("no such connected vault"));
  EXPECT_TRUE(open("stray"));
  EXPECT_TRUE(log_.empty());
}

TEST_F(VaultListCommandsTest, ForgettingALinkedFolderSavesFirstThenRestarts) {
  configure();
  const std::string before = config_text();
  EXPECT_EQ(call("corpus_forget_folder", R"({"id":"default"})"),
            failure("That's your notes folder \u2014 it can't be removed."));
  // The main folder is refused before the save, unlike the unknown id further down.
  EXPECT_TRUE(log_.empty());

  save_ = base::fail("the chat window did not save");
  EXPECT_EQ(call("corpus_forget_folder", R"({"id":"notes"})"), failure("the chat window did not save"));
  // A failed save stops the command before corpus.json is written, so the folder is still linked.
  EXPECT_EQ(config_text(), before);
  EXPECT_EQ(log_, std::vector<std::string>{"save"});

  save_ = {};
  log_.clear();
  EXPECT_EQ(call("corpus_forget_folder", R"({"id":"nope"})"), failure("no such connected vault"));
  // Here the save has already run when the unknown id is noticed, so the log holds that one entry
  // and no forbid or relaunch.
  EXPECT_EQ(log_, std::vector<std::string>{"save"});

  log_.clear();
  relaunch_ = base::fail("relaunch Velkin: no such file");
  EXPECT_EQ(call("corpus_forget_folder", R"({"id":"notes"})"), failure("relaunch Velkin: no such file"));
  // The relaunch comes last, so its failure is reported but the folder is already out of the
  // configuration.
  EXPECT_TRUE(config().folders.empty());
  // The running instance no longer serves the folder's files, restart or not.
  EXPECT_EQ(log_, (std::vector<std::string>{"save", "forbid " + (tmp_ / "notes").string(), "relaunch"}));
}

TEST_F(VaultListCommandsTest, ForgettingNeedsTheRegistryAndTheVaultHost) {
  // This host has the registry but no VaultHost, so the error names the `host` field.
  commands::RecordingHost bare(tmp_ / "config");
  bare.states().add<store::CorpusState>(state_);
  commands::Dispatcher without(bare, table_);
  EXPECT_EQ(without.dispatch_and_wait("corpus_forget_brain", commands::Args(Json{{"id", "work"}})),
            failure("state not managed for field `host` on command `corpus_forget_brain`"));
  configure();
  poison();
  EXPECT_EQ(call("corpus_forget_brain", R"({"id":"work"})"), failure("corpus lock poisoned"));
  // The poisoned lock fails the command before the configuration is touched: work and lab are both
  // still there.
  EXPECT_EQ(config().brains.size(), 2u);
}

}  // namespace
