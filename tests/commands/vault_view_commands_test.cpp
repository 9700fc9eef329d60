// The Main tree, views and settings slot commands by name: plain reads,
// writes under the revision guard and the file's lock, the slot table and
// the demo-mode location of the user's own settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json.h"
#include "store/revision.h"
#include "support/temp_dir.h"
#include "vault/active_vault.h"
#include "vault/registry_file.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

// These tests cover the files a vault keeps under .velkin: the main and views manifests and the
// settings slots. A manifest write must carry the revision of the contents last read; it is
// checked while a lock file next to the manifest is held, and the reply is the new revision for
// the next write. Settings slots take opaque text without a revision, but only some of them can be
// written. Most tests compare the file on disk as well as the reply, and check that no lock is
// left.
constexpr std::string_view kEmptyMain = R"({"version":1,"tree":[]})";
constexpr std::string_view kEmptyViews = R"({"version":1,"views":[]})";

class VaultViewCommandsTest : public VaultCommandsTest {
 protected:
  VaultViewCommandsTest() { add_root("default", "home", /*contract=*/true); }

  fs::path dot(std::string_view file) const { return tmp_ / "home/.velkin" / file; }

  // Passes the revision through as given, so tests can send a blank or stale one.
  Reply write_manifest(std::string_view command, std::string_view contents, std::string_view expected) {
    return call_json(command, Json{{"contents", contents}, {"expectedRevision", expected}});
  }
};

TEST_F(VaultViewCommandsTest, MissingManifestsReadAsAnEmptyObjectAndAreWrittenWithItsRevision) {
  const std::string empty_revision = store::revision_of("{}");
  for (std::string_view name : {"main", "views"}) {
    // Removed first, so the test does not depend on whether setting up the vault created the file.
    fs::remove(dot(fmt::format("{}.json", name)));
    EXPECT_EQ(text(fmt::format("corpus_{}_read", name)),
              fmt::format(R"({{"contents":"{{}}","revision":"{}"}})", empty_revision))
        << name;
  }
  // A missing file reads as "{}", so the revision of that text is what a first write has to
  // present.
  EXPECT_EQ(write_manifest("corpus_views_write", kEmptyViews, empty_revision), Json(store::revision_of(kEmptyViews)));
  EXPECT_EQ(testing_support::read_file(dot("views.json")), kEmptyViews);
  EXPECT_FALSE(fs::exists(dot("views.json.lock")));
  EXPECT_EQ(call("corpus_views_read"),
            (Json{{"contents", kEmptyViews}, {"revision", store::revision_of(kEmptyViews)}}));
}

TEST_F(VaultViewCommandsTest, GuardedWritesRefuseBlankAndStaleRevisionsAndLeaveNoLock) {
  fs::remove(dot("main.json"));
  // A revision of nothing but spaces counts as blank, just like an empty one.
  for (std::string_view blank : {"", "   "}) {
    EXPECT_EQ(write_manifest("corpus_main_write", kEmptyMain, blank),
              failure("expectedRevision is required; read the item immediately before editing it"));
  }
  EXPECT_FALSE(fs::exists(dot("main.json")));
  EXPECT_FALSE(fs::exists(dot("main.json.lock")));

  ASSERT_TRUE(write_manifest("corpus_main_write", kEmptyMain, store::revision_of("{}")));
  std::string current = store::revision_of(kEmptyMain);
  std::string stale = current;
  // Changes only the last character, to '1' if it was '0' and to '0' otherwise, so the result has
  // the right length but is certain to differ.
  stale.back() = stale.back() == '0' ? '1' : '0';
  const std::string changed = R"({"version":1,"tree":[{"type":"folder","name":"A","children":[]}]})";
  EXPECT_EQ(write_manifest("corpus_main_write", changed, stale),
            failure(fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened", stale,
                                current)));
  // The refused write left the earlier contents in place.
  EXPECT_EQ(testing_support::read_file(dot("main.json")), kEmptyMain);
  EXPECT_FALSE(fs::exists(dot("main.json.lock")));

  // The store's own checks come after the guard, their sentences unchanged.
  EXPECT_EQ(write_manifest("corpus_main_write", R"({"version":2,"tree":[]})", current),
            failure("Main format v2 is not writable by this Velkin build"));
  // The revision is read right before the write, so the guard passes and the bad contents are what
  // gets refused.
  auto broken = write_manifest("corpus_views_write", "[1]", (*call("corpus_views_read"))["revision"].get<std::string>());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("invalid views manifest: ")) << broken.error();
  // The lock must be released on the failing paths too, or the next writer would find it held.
  EXPECT_FALSE(fs::exists(dot("main.json.lock")));
  EXPECT_FALSE(fs::exists(dot("views.json.lock")));
}

TEST_F(VaultViewCommandsTest, AStaleLockIsTakenOverAndALiveOneWaitedForUntilTheLastTry) {
  base::FakeClock clock;
  // The store gets a fake clock because the second half of this test makes it wait for a lock that
  // is never released.
  store("default").set_clock(clock);
  fs::remove(dot("main.json"));

  // A lock more than 30 seconds old whose process has ended.
  fs::path lock = write("home/.velkin/main.json.lock", "999999999\n");
  // The lock's age is taken from the file's modification time, so the file is back-dated by 31
  // seconds, just past the limit of 30. Its process id, 999999999, is higher than any that Linux
  // assigns, so no running process can match it.
  fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::seconds(31));
  EXPECT_EQ(write_manifest("corpus_main_write", kEmptyMain, store::revision_of("{}")),
            Json(store::revision_of(kEmptyMain)));
  EXPECT_FALSE(fs::exists(lock));

  // A fresh lock of a running process (this one) is never taken over.
  write("home/.velkin/main.json.lock", fmt::format("{}\n", ::getpid()));
  // The revision is the current one, so only the lock can stop this write.
  EXPECT_EQ(write_manifest("corpus_main_write", kEmptyMain, store::revision_of(kEmptyMain)),
            failure(fmt::format("another writer is holding {} \u2014 try again in a moment", lock.string())));
  // A writer that gives up must leave the lock alone, since it belongs to another holder.
  EXPECT_TRUE(fs::exists(lock));
}

TEST_F(VaultViewCommandsTest, SettingsSlotsFollowTheirTable) {
  write("home/.velkin/organizer.json", R"({"queue":[]})");
  EXPECT_EQ(call("corpus_settings_read", R"({"file":"organizer"})"), Json(R"({"queue":[]})"));
  // A known slot whose file does not exist reads as an empty object, not as an error.
  EXPECT_EQ(call("corpus_settings_read", R"({"file":"viewstate"})"), Json("{}"));
  // Slot names are case-sensitive: "Settings" is unknown although "settings" exists.
  EXPECT_EQ(call("corpus_settings_read", R"({"file":"Settings"})"), failure("unknown settings file: Settings"));

  struct Refusal {
    std::string_view file;
    std::string_view sentence;
  };
  // A slot that can be read is not always writable: organizer was read above and is refused here.
  // The two manifests are sent to their own commands, which check the revision.
  for (const Refusal& refused : {
           Refusal{"main", "write .velkin/main.json through corpus_main_write"},
           Refusal{"views", "write .velkin/views.json through corpus_views_write"},
           Refusal{"organizer", "`organizer` is the daemon's own state \u2014 not writable from the app"},
           Refusal{"background", "the legacy background slot is read-only"},
           Refusal{"Settings", "unknown settings file: Settings"},
       }) {
    EXPECT_EQ(call_json("corpus_settings_write", Json{{"file", refused.file}, {"contents", "x"}}),
              failure(std::string(refused.sentence)))
        << refused.file;
  }
  EXPECT_EQ(testing_support::read_file(dot("organizer.json")), R"({"queue":[]})");

  // Opaque text, stored unchanged.
  EXPECT_EQ(call_json("corpus_settings_write", Json{{"file", "settings"}, {"contents", "not json {"}}), Json(nullptr));
  EXPECT_EQ(testing_support::read_file(dot("settings.json")), "not json {");
  EXPECT_EQ(call("corpus_settings_read", R"({"file":"settings"})"), Json("not json {"));

  store("default").set_read_only(true);
  // viewstate is not among the slots refused above, so this refusal comes from the read-only
  // connection.
  EXPECT_EQ(call_json("corpus_settings_write", Json{{"file", "viewstate"}, {"contents", "{}"}}),
            failure("this vault is connected read-only \u2014 allow writes in Settings \u2192 Location first"));
}

TEST_F(VaultViewCommandsTest, InDemoModeTheUsersOwnSettingsAreReadAndWritten) {
  // The demo vault is the active root; corpus.json names the user's vault.
  fs::path own = tmp_ / "own";
  fs::create_directories(own);
  vault::AppFolders folders{tmp_ / "config", std::nullopt};
  vault::CorpusConfig config;
  config.version = 1;
  config.corpus.abs_path = own.string();
  ASSERT_TRUE(vault::write_corpus_config(folders, config));
  // The presence of this file in the configuration folder switches demo mode on; the assertion
  // below makes sure that it took effect.
  write("config/demo.on", "1");
  ASSERT_TRUE(vault::demo_mode_enabled(folders));
  write("home/.velkin/settings.json", "demo's");

  // The user's vault has no settings file yet, so the reply is the empty object and not the demo
  // vault's text.
  EXPECT_EQ(call("corpus_settings_read", R"({"file":"settings"})"), Json("{}"));
  // Only the bare folder exists so far, so the write also has to create .velkin inside it.
  EXPECT_EQ(call_json("corpus_settings_write", Json{{"file", "settings"}, {"contents", "mine"}}), Json(nullptr));
  EXPECT_EQ(testing_support::read_file(own / ".velkin/settings.json"), "mine");
  EXPECT_EQ(testing_support::read_file(dot("settings.json")), "demo's");
  EXPECT_EQ(call("corpus_settings_read", R"({"file":"settings"})"), Json("mine"));

  // Every other slot and the manifests stay with the demo vault.
  write("home/.velkin/organizer.json", "demo organizer");
  EXPECT_EQ(call("corpus_settings_read", R"({"file":"organizer"})"), Json("demo organizer"));
  fs::remove(dot("main.json"));
  ASSERT_TRUE(write_manifest("corpus_main_write", kEmptyMain, store::revision_of("{}")));
  EXPECT_TRUE(fs::exists(dot("main.json")));
  EXPECT_FALSE(fs::exists(own / ".velkin/main.json"));
}

TEST_F(VaultViewCommandsTest, WithoutTheActiveVaultOrWithTheRegistryPoisoned) {
  {
    // The inner scope releases the lock before the commands below run, because they need the same
    // state.
    auto guard = state_->lock();
    ASSERT_TRUE(guard);
    (*guard)->roots.erase("default");
  }
  EXPECT_EQ(call("corpus_main_read"), failure("corpus root unavailable: default"));
  EXPECT_EQ(call("corpus_overview"), failure("corpus root unavailable: default"));
  // The active root is still missing at this point, so the replies show that poisoning is reported
  // ahead of the missing root.
  poison();
  for (std::string_view name : {"corpus_main_read", "corpus_views_read", "corpus_overview"}) {
    EXPECT_EQ(call(name), failure("corpus lock poisoned")) << name;
  }
  // "r" is no valid revision, but the poisoned lock is reported before the revision is looked at.
  EXPECT_EQ(write_manifest("corpus_views_write", kEmptyViews, "r"), failure("corpus lock poisoned"));
  EXPECT_EQ(call("corpus_settings_read", R"({"file":"settings"})"), failure("corpus lock poisoned"));
}

}  // namespace
