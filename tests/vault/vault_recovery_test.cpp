// Recovery when the active vault's folder vanishes: onto the first connected
// vault that is still there and open, or else the background work is quieted
// and the windows told; a watcher's batch leads there.
#include "vault/vault_recovery.h"

#include <gtest/gtest.h>

#include "platform/file_events_fake.h"
#include "store/root_watchers.h"
#include "vault_host_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vault_host_testing::VaultWorld;

TEST(VaultRecovery, NothingHappensWhileTheFolderExistsOrIsNotTheActiveOne) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  fs::path old = world.make_vault("old", "qv_old");
  world.open_root("default", a);
  EXPECT_FALSE(vault::recover_removed_active_vault(world.host, a));
  fs::remove_all(old);
  EXPECT_FALSE(vault::recover_removed_active_vault(world.host, old));
  EXPECT_TRUE(world.log.lines().empty());
}

TEST(VaultRecovery, TheFirstConnectedVaultThatIsThereAndOpenUnderItsIdTakesOver) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  fs::path gone = world.path("gone");
  fs::path shut = world.make_vault("shut", "qv_shut");
  fs::path second = world.make_vault("second", "qv_second");
  fs::path third = world.make_vault("third", "qv_third");
  world.write_registry(a, false,
                       {{"gone", gone, "qv_g"}, {"shut", shut, "qv_shut"}, {"second", second, "qv_second"},
                        {"third", third, "qv_third"}});
  world.open_root("default", a);
  world.open_root("second", second);
  world.open_root("third", third);
  fs::remove_all(a);

  EXPECT_TRUE(vault::recover_removed_active_vault(world.host, a));
  EXPECT_EQ(world.active_root(), fs::canonical(second));
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"default", "third"}));
  EXPECT_EQ(world.log.lines().back(), "vault-changed");
}

TEST(VaultRecovery, WithoutACandidateEveryBatchQuietsTheWorkAndTellsTheWindows) {
  VaultWorld world;
  fs::path a = world.open_vault_a();
  const fs::path before = world.active_root();
  fs::remove_all(a);
  EXPECT_TRUE(vault::recover_removed_active_vault(world.host, a));
  EXPECT_TRUE(vault::recover_removed_active_vault(world.host, a));
  const std::vector<std::string> once{"brief stopped", "organizer reset", "vault-changed"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(world.log.lines(), twice);
  EXPECT_EQ(world.active_root(), before);
}

// The live watcher of the active vault reports a batch after its folder was
// removed: the application moves to the connected vault and the batch is
// neither queued nor announced as a change of the vanished vault.
TEST(VaultRecovery, TheLiveWatchersBatchAfterTheFolderVanishedRecovers) {
  VaultWorld world;
  auto [a, lab] = world.open_vault_a_and_lab();

  store::WatcherServices services;
  services.recover_removed_active_vault = [&](const fs::path& root) {
    return vault::recover_removed_active_vault(world.host, root);
  };
  services.emit_corpus_changed = [&] { world.log.add("corpus-changed"); };
  auto fake = std::make_unique<platform::FakeFileEventSource>();
  platform::FakeFileEventSource* source = fake.get();
  store::WatcherOptions options;
  options.quiet_window = 20ms;
  auto watcher = store::spawn_watcher(std::move(fake), store::WatcherKind::Live, fs::canonical(a),
                                       store::SuppressSet::create(), services, options);
  ASSERT_TRUE(watcher) << watcher.error();

  const fs::path canonical_a = fs::canonical(a);
  fs::remove_all(a);
  source->emit({{platform::FileEventKind::Remove, {canonical_a}, true, {}}});
  ASSERT_TRUE(world.log.wait_for_line("vault-changed"));
  (*watcher)->stop();
  EXPECT_EQ(world.active_root(), fs::canonical(lab));
  EXPECT_FALSE(world.log.any_contains("corpus-changed"));
}

}  // namespace
