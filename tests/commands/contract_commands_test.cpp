// The contract commands reached by name, as the front end calls them: the
// registry is the real corpus.json of a temporary configuration folder, the
// open roots a real vault registry, reveal a fake launcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "commands/command_catalogue.h"
#include "base/json.h"
#include "commands/contract_env.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "platform/launcher_fake.h"
#include "store/corpus_state.h"
#include "store/revision.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"
#include "vault/registry_file.h"

namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Reply;
using testing_support::read_file;

// Puts the sentence on the error side of a reply, so that a comparison covers both the failing and
// the exact wording.
Reply failure(std::string sentence) { return Reply(std::unexpected(std::move(sentence))); }

using testing_support::ScopedEnv;

// Sets up three registered places with different rights: the main vault, which is also opened as a
// store, a linked vault that is read-only, and a linked folder. Commands run through the
// dispatcher by name and find their services in the host's states.
class ContractCommandsTest : public ::testing::Test {
 protected:
  ContractCommandsTest() {
    tmp_.write("vault/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
    tmp_.write("vault/users.json", R"({"users":[]})");
    tmp_.write("linked/tavrin.json", R"({"id":"qv_linked","contract":"3.8"})");
    fs::create_directories(tmp_ / "folder");
    // Resolved after the files are written, since `canonical` needs an existing path. Replies hold
    // paths as text, and a temporary folder reached through a link would otherwise compare
    // unequal.
    vault_ = fs::canonical(tmp_ / "vault");
    linked_ = fs::canonical(tmp_ / "linked");

    vault::CorpusConfig config;
    config.version = 1;
    config.corpus.abs_path = vault_.string();
    config.brains.push_back({"linked", "Linked", linked_.string(), "qv_linked", std::nullopt,
                             vault::TavrinPerms::ReadOnly});
    config.folders.push_back({"folder", "Folder", (tmp_ / "folder").string(), true});
    folders_ = vault::AppFolders{tmp_ / "config", tmp_ / "home"};
    // A constructor cannot use the `ASSERT_` forms, which return from the function, so failures in
    // here are recorded with `EXPECT_`.
    EXPECT_TRUE(vault::write_corpus_config(folders_, config));

    // The states are added after the dispatcher member has been built, which works because a
    // command looks up its state when it is called.
    host_.states().emplace<vault::ContractEnv>(commands::app_contract_env(folders_));
    host_.states().add<platform::Launcher>(launcher_);
    host_.states().add<store::CorpusState>(roots_);
    auto store = vault::open_store(vault_, false);
    EXPECT_TRUE(store) << store.error();
    // Taken before the store is moved into the roots on the next line. It is the set the note
    // command marks, and the test reads it afterwards.
    suppress_ = store->suppress();
    EXPECT_TRUE(roots_->insert("default", std::move(*store)));
  }

  Reply call(std::string_view name, const Json& args = Json::object()) {
    return dispatcher_.dispatch_and_wait(name, commands::Args(args));
  }
  // Takes the arguments by value and adds the root to its own copy. An empty path stands for the
  // main vault, so tests name a root only when they mean another one.
  Json with_root(Json args = Json::object(), const fs::path& root = {}) {
    args["root"] = (root.empty() ? vault_ : root).string();
    return args;
  }

  testing_support::TempDir tmp_;
  fs::path vault_, linked_;
  vault::AppFolders folders_;
  std::shared_ptr<platform::FakeLauncher> launcher_ = std::make_shared<platform::FakeLauncher>();
  std::shared_ptr<store::CorpusState> roots_ = std::make_shared<store::CorpusState>();
  std::shared_ptr<store::SuppressSet> suppress_;
  // The order of these members matters: the host needs the temporary folder above it, and the
  // dispatcher is built from the host and the table before it.
  commands::RecordingHost host_{tmp_ / "config"};
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{host_, table_};
};

TEST_F(ContractCommandsTest, EveryContractCommandIsRegistered) {
  for (const auto& command : commands::kKnownCommands) {
    // Limited to the synchronous commands, so an asynchronous `tavrin_` command without a handler
    // would not fail here.
    if (command.name.starts_with("tavrin_") && command.kind == commands::CommandKind::Sync) {
      EXPECT_NE(table_.find(command.name), nullptr) << command.name;
    }
  }
}

TEST_F(ContractCommandsTest, ChatsByNameFromCreationToTheTrash) {
  // A vault without a chats folder gives an empty list, not a failure.
  EXPECT_EQ(call("tavrin_list_chats", with_root()), Reply(Json::array()));
  Reply written = call("tavrin_write_chat", with_root({{"slug", "plan"}, {"contents", "---\ntitle: Plan\n---\nhi"}}));
  EXPECT_EQ(written, Reply(Json((vault_ / "chats/plan.md").string())));
  // An optional argument sent as null is absent: creating over the chat is refused.
  EXPECT_EQ(call("tavrin_write_chat",
                 with_root({{"slug", "plan"}, {"contents", "x"}, {"expectedRevision", nullptr}})),
            failure("chat already exists: plan; choose another title instead of replacing it"));

  // The revision in this reply is what allows the replacement below: read, keep the revision, then
  // write with it. Comparing the text also fixes the key order and escaping.
  Reply read = call("tavrin_read_chat", with_root({{"slug", "plan"}}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(commands::reply_text(read),
            R"({"contents":"---\ntitle: Plan\n---\nhi","revision":")" +
                store::revision_of("---\ntitle: Plan\n---\nhi") + R"("})");
  // The same slug that was refused a moment ago is now replaced, because the revision matches the
  // contents on disk.
  EXPECT_TRUE(call("tavrin_write_chat", with_root({{"slug", "plan"},
                                                   {"contents", "---\ntitle: Plan\n---\nagain"},
                                                   {"expectedRevision", (*read)["revision"]}})));
  EXPECT_EQ(read_file(vault_ / "chats/plan.md"), "---\ntitle: Plan\n---\nagain");

  Reply listed = call("tavrin_list_chats", with_root());
  ASSERT_TRUE(listed);
  // Stops the test before the list is indexed, in case it is empty.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["title"], "Plan");

  // Answers with the slug now in use, and the later calls have to use that one.
  EXPECT_EQ(call("tavrin_rename_chat", with_root({{"oldSlug", "plan"}, {"newSlug", "roadmap"}})),
            Reply(Json("roadmap")));
  EXPECT_EQ(call("tavrin_reveal_chat", with_root({{"slug", "roadmap"}})), Reply(Json(nullptr)));
  // The whole list of launcher calls is compared, so this also shows that none of the earlier
  // commands opened anything.
  EXPECT_EQ(launcher_->calls(), (std::vector<platform::FakeLauncher::Call>{
                                    {platform::FakeLauncher::Kind::reveal, (vault_ / "chats/roadmap.md").string()}}));
  EXPECT_EQ(call("tavrin_archive_chat", with_root({{"slug", "roadmap"}})), Reply(Json(nullptr)));
  EXPECT_TRUE(fs::exists(vault_ / "chats/archive/roadmap.md"));
  ASSERT_TRUE(call("tavrin_write_chat", with_root({{"slug", "scratch"}, {"contents", "x"}})));
  EXPECT_EQ(call("tavrin_delete_chat", with_root({{"slug", "scratch"}})), Reply(Json(nullptr)));
  EXPECT_TRUE(fs::exists(vault_ / "chats/trash/scratch.md"));
  // Both files still exist below `chats`, in `archive` and `trash`, yet neither folder is part of
  // the list.
  EXPECT_EQ(call("tavrin_list_chats", with_root()), Reply(Json::array()));

  // Set after the successful reveal above. The launcher's own text comes back behind the prefix
  // `reveal: `.
  launcher_->fail_with("no file manager");
  ASSERT_TRUE(call("tavrin_write_chat", with_root({{"slug", "shown"}, {"contents", "x"}})));
  EXPECT_EQ(call("tavrin_reveal_chat", with_root({{"slug", "shown"}})), failure("reveal: no file manager"));
}

TEST_F(ContractCommandsTest, ChatFolderManifestIsGuardedByItsRevision) {
  Reply empty = call("tavrin_chat_folders", with_root());
  // A manifest that does not exist reads as empty text with the revision of empty text, so a first
  // write has something to refer to.
  EXPECT_EQ(empty, Reply(Json{{"contents", ""}, {"revision", store::revision_of("")}}));
  // Unlike a chat, the manifest cannot be written without a revision, not even the first time.
  EXPECT_EQ(call("tavrin_write_chat_folders", with_root({{"contents", "[]"}})),
            failure("invalid args `expectedRevision` for command `tavrin_write_chat_folders`: command "
                    "tavrin_write_chat_folders missing required key expectedRevision"));
  Reply written = call("tavrin_write_chat_folders",
                       with_root({{"contents", R"({"folders":[]})"}, {"expectedRevision", store::revision_of("")}}));
  EXPECT_EQ(written, Reply(Json(store::revision_of(R"({"folders":[]})"))));
  // Repeats the revision of the empty text. That matched before the first write, but the file now
  // holds the folders object, so the call is a conflict.
  Reply stale = call("tavrin_write_chat_folders",
                     with_root({{"contents", "[]"}, {"expectedRevision", store::revision_of("")}}));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().starts_with("revision conflict: expected ")) << stale.error();
  // The refused write must leave the first contents in place.
  EXPECT_EQ(read_file(vault_ / ".velkin/chat-folders.json"), R"({"folders":[]})");
}

TEST_F(ContractCommandsTest, RootsComeFromTheRegistryFileReadAfresh) {
  // A linked read-only vault and a linked folder are readable, never written.
  tmp_.write("linked/chats/old.md", "---\ntitle: Old\n---\n");
  // The linked vault is not among the opened roots; for listing chats it is enough that the
  // registry names it.
  Reply listed = call("tavrin_list_chats", with_root({}, linked_));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_EQ(call("tavrin_write_chat", with_root({{"slug", "a"}, {"contents", "x"}}, linked_)),
            failure("this vault is read-only for Velkin"));
  // There is no chat `a` in that folder, yet the answer is about the rights, so these are settled
  // before the chat is looked for.
  EXPECT_EQ(call("tavrin_delete_chat", with_root({{"slug", "a"}}, tmp_ / "folder")),
            failure("this vault is read-only for Velkin"));

  const std::string elsewhere = (tmp_ / "home").string();
  // Created so that the refusal cannot come from a missing folder: the path exists and is merely
  // not registered.
  fs::create_directories(elsewhere);
  EXPECT_EQ(call("tavrin_list_chats", {{"root", elsewhere}}), failure("not a registered vault root: " + elsewhere));

  // The registry changes on disk: the next call sees it.
  auto config = vault::read_config(*vault::config_path(folders_));
  ASSERT_TRUE(config);
  // The linked vault is the only entry in `brains`, so index 0 is the one that refused the write
  // above.
  config->brains[0].perms = vault::TavrinPerms::ChatsInbox;
  ASSERT_TRUE(vault::write_corpus_config(folders_, *config));
  // The same call as before succeeds, although neither the host nor the environment object was
  // rebuilt.
  EXPECT_TRUE(call("tavrin_write_chat", with_root({{"slug", "a"}, {"contents", "x"}}, linked_)));
}

TEST_F(ContractCommandsTest, ContractFilesAreReadAndContractVaultsFound) {
  // The vault has no identities file, which gives an empty string in the reply instead of a
  // failure.
  EXPECT_EQ(commands::reply_text(call("tavrin_read_contract", with_root())),
            R"({"tavrinJson":"{\"id\":\"qv_test\",\"contract\":\"3.8\"}","usersJson":"{\"users\":[]}",)"
            R"("identitiesJson":""})");
  EXPECT_EQ(call("tavrin_read", with_root({{"rel", "users.json"}})), Reply(Json(R"({"users":[]})")));
  EXPECT_EQ(call("tavrin_read", with_root({{"rel", "missing.md"}})), Reply(Json("")));
  // The target exists, as the constructor writes it, and a missing file would read as "". The
  // failure therefore comes from the path leaving the vault.
  Reply escaped = call("tavrin_read", with_root({{"rel", "../linked/tavrin.json"}}));
  EXPECT_FALSE(escaped);
  EXPECT_EQ(call("tavrin_read", with_root()),
            failure("invalid args `rel` for command `tavrin_read`: command tavrin_read missing required key rel"));

  // Places: Home's tavrin-vault, TAVRIN_KNOWLEDGE, and the instances of the
  // application's configuration folder.
  tmp_.write("home/tavrin-vault/tavrin.json", R"({"id":"qv_home"})");
  // The linked vault appears in the instances file here, separately from its entry in the
  // registry.
  tmp_.write("config/tavrin-instances.json", R"({"version":1,"instances":[{"id":"i","label":"l","absPath":")" +
                                                 linked_.string() + R"(","role":"r","perms":"read-only"}]})");
  ScopedEnv env;
  // Points at the same home folder as the fixture, where the vault file was just written, so the
  // real home folder plays no part.
  env.set("HOME", (tmp_ / "home").string());
  env.set("TAVRIN_KNOWLEDGE", vault_.string());
  Reply found = call("tavrin_detect");
  ASSERT_TRUE(found);
  std::vector<std::string> roots;
  for (const Json& record : *found) roots.push_back(record["root"]);
  // The order is part of the check: the home folder's vault first, then the one from the variable,
  // then the instances.
  EXPECT_EQ(roots, (std::vector<std::string>{(tmp_ / "home/tavrin-vault").string(), vault_.string(),
                                             linked_.string()}));
}

TEST_F(ContractCommandsTest, NotesAreWrittenIntoOpenRootsOnlyAndKeptFromTheirWatcher) {
  // Read beforehand, so the check below can ask for exactly one step more instead of a fixed
  // number.
  const std::uint64_t generation = suppress_->generation();
  Reply written = call("tavrin_write_note", with_root({{"stem", "idea"}, {"contents", "# Idea\n"}}));
  EXPECT_EQ(written, Reply(Json((vault_ / "wiki/_inbox/idea.md").string())));
  EXPECT_EQ(read_file(vault_ / "wiki/_inbox/idea.md"), "# Idea\n");
  // The written path is marked in the set shared with the open store, which lets its watcher
  // recognise the change as the application's own.
  EXPECT_TRUE(suppress_->contains(vault_ / "wiki/_inbox/idea.md"));
  EXPECT_EQ(suppress_->generation(), generation + 1);

  // Writable by the registry, but not open in this process.
  auto config = vault::read_config(*vault::config_path(folders_));
  // Gives the linked vault write access in the registry, so the refusal that follows can only be
  // about the store not being open. The constructor inserted one root, the main vault.
  config->brains[0].perms = vault::TavrinPerms::ChatsInbox;
  ASSERT_TRUE(vault::write_corpus_config(folders_, *config));
  EXPECT_EQ(call("tavrin_write_note", with_root({{"stem", "idea"}, {"contents", "x"}}, linked_)),
            failure("corpus root unavailable: " + linked_.string()));
  // The refusal comes before any folder is created in the linked vault.
  EXPECT_FALSE(fs::exists(linked_ / "wiki"));
}

TEST(ContractCommandsWithoutState, NameTheMissingStateObject) {
  commands::RecordingHost host(std::filesystem::path("/nowhere"));
  commands::CommandTable table = commands::build_command_table();
  commands::Dispatcher dispatcher(host, table);
  // The root does not exist, but the missing state is named first, so the states are fetched
  // before the root is used.
  EXPECT_EQ(dispatcher.dispatch_and_wait("tavrin_list_chats", commands::Args(Json{{"root", "/v"}})),
            failure("state not managed for field `app` on command `tavrin_list_chats`"));
  // An empty environment is enough to get past the first state. The note command then lacks the
  // open roots and the reveal command the launcher, each named by its own field.
  host.states().emplace<vault::ContractEnv>();
  EXPECT_EQ(dispatcher.dispatch_and_wait("tavrin_write_note",
                                         commands::Args(Json{{"root", "/v"}, {"stem", "a"}, {"contents", ""}})),
            failure("state not managed for field `corpus` on command `tavrin_write_note`"));
  EXPECT_EQ(dispatcher.dispatch_and_wait("tavrin_reveal_chat", commands::Args(Json{{"root", "/v"}, {"slug", "a"}})),
            failure("state not managed for field `launcher` on command `tavrin_reveal_chat`"));
}

TEST(WatcherServicesOverTheHost, EmitToTheMainAndChatWindowsAndFindTheActiveRoot) {
  testing_support::TempDir tmp;
  commands::RecordingHost host(tmp / "config");
  // Built while no open roots are registered; the same object is used again at the end.
  store::WatcherServices services = commands::watcher_services(host);
  EXPECT_FALSE(services.active_root_path());  // no registry yet: the organizer is skipped
  store::report_batch(store::WatcherKind::Live, tmp.path(), services, {});
  auto messages = host.messages();
  // One report gives one message for each window, main first. The count must hold before the
  // messages are indexed.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].target, "main");
  EXPECT_EQ(messages[1].target, "chat");
  EXPECT_EQ(messages[1].topic, "velkin:corpus-changed");
  EXPECT_TRUE(messages[1].payload.is_null());

  // Added after the services were built, so finding the root below shows that they ask the host on
  // each call and do not keep an earlier answer.
  auto roots = host.states().emplace<store::CorpusState>();
  fs::create_directories(tmp / "vault");
  auto store = store::CorpusStore::open_adopted(tmp / "vault");
  ASSERT_TRUE(store);
  ASSERT_TRUE(roots->insert("default", std::move(*store)));
  // The answer is the resolved path, so the expected one is resolved too.
  EXPECT_EQ(services.active_root_path(), base::Result<fs::path>(fs::canonical(tmp / "vault")));
}

}  // namespace
