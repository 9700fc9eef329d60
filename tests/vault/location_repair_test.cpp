/*
 * Exercises the repair pass that keeps remembered vault locations in step with corpus.json, using
 * real folders on disk. The usual order in a test is to write corpus.json, run repair once so that
 * vault-locations.json is seeded, move or replace folders, run repair again and compare both
 * files. The seeding run has to come before the move, because the bookmark stored then is what can
 * lead the second run to a new path. The text on the error stream is checked too: empty on a quiet
 * run, a single line when a write fails.
 */
#include "vault/location_repair.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "platform/bookmark.h"
#include "vault/registry_file_fixture.h"
#include "vault/vault_locations.h"

namespace {

namespace fs = std::filesystem;
using registry_testing::RegistryFolders;
using vault::TavrinPerms;

// The helpers read the files again at each call, so a value taken before repair() is a snapshot
// that can be compared with a fresh read afterwards.
class LocationRepairTest : public ::testing::Test {
 protected:
  // Passing nullopt as the contract id makes an entry that gets no remembered location of its own.
  // The label and the permission stay fixed because no test here depends on them.
  vault::ConnectedBrain brain(std::string id, const fs::path& path, std::optional<std::string> tavrin_id) {
    return {std::move(id), "Label", path.string(), std::move(tavrin_id), std::nullopt, TavrinPerms::ReadOnly};
  }

  // ASSERT_TRUE in a void helper leaves only the helper. A failed write marks the test as failed,
  // but the calling test still runs on.
  void write(const vault::CorpusConfig& config) { ASSERT_TRUE(vault::write_corpus_config(dirs_.folders(), config)); }
  // ASSERT macros cannot be used in a function that returns a value, so a failed read is recorded
  // with ADD_FAILURE and the caller goes on with an empty config.
  vault::CorpusConfig config() {
    auto read = vault::read_config(dirs_.config() / "corpus.json");
    if (!read) ADD_FAILURE() << "corpus.json does not read";
    return read.value_or(vault::CorpusConfig{});
  }
  vault::location::VaultLocationRegistry locations() { return vault::location::read_registry(dirs_.folders()); }
  // Runs the pass without a resolver argument, which SkipsSilently supplies itself, and returns
  // what was printed. An empty string means a quiet run.
  std::string repair() {
    std::ostringstream err;
    vault::location::repair_moved_locations(dirs_.folders(), err);
    return err.str();
  }
  // The remembered entry of a contract id.
  vault::location::VaultLocationRef location(std::string_view id) {
    // The loop's range binds to a member of the returned temporary, which keeps the whole registry
    // alive until the loop ends. The match is returned as a copy, so it outlives that registry.
    for (const auto& ref : locations().locations) {
      if (ref.tavrin_id == id) return ref;
    }
    ADD_FAILURE() << "no location for " << id;
    return {};
  }

  // The vault is remembered, moved while "not running", and found at its new place.
  void follow_moved_vault(std::string_view moved_to) {
    fs::path vault = dirs_.make_vault("root/Notes/velkin", "qv_main");
    // Renaming does not create parent folders, so the target's parent has to exist before the move
    // into Archive.
    fs::create_directories(dirs_.path("root/Archive"));
    vault::CorpusConfig c;
    c.corpus.abs_path = vault.string();
    write(c);
    // Stores the bookmark while the vault is still at its first place; without this run there
    // would be nothing to follow after the move.
    EXPECT_EQ(repair(), "");

    fs::rename(vault, dirs_.path(moved_to));
    EXPECT_EQ(repair(), "");
    EXPECT_EQ(config().corpus.abs_path, dirs_.path(moved_to).string());
    auto ref = location("qv_main");
    EXPECT_EQ(ref.last_path, dirs_.path(moved_to).string());
    // The stored bookmark must have been renewed along with the path: it resolves to the new place
    // and is not stale, so a later move can be followed from there.
    auto resolved = platform::resolve_bookmark(ref.bookmark);
    ASSERT_TRUE(resolved) << resolved.error().sentence;
    EXPECT_EQ(resolved->path, dirs_.path(moved_to));
    EXPECT_FALSE(resolved->is_stale);
  }

  RegistryFolders dirs_;
};

// Four folders are set up but two locations are expected: the main vault and lab. The plain folder
// has no contract id, and the linked one stands under folders instead of brains.
TEST_F(LocationRepairTest, SeedsEveryRegisteredContractVault) {
  fs::path vault = dirs_.make_vault("root/Notes/velkin", "qv_main");
  fs::path lab = dirs_.make_vault("root/lab", "qv_lab");
  fs::path folder = dirs_.make_vault("root/linked", "qv_linked");  // linked folders are not seeded
  fs::path plain = dirs_.make_folder("root/plain");
  vault::CorpusConfig c;
  c.corpus.abs_path = vault.string();
  c.brains = {brain("lab", lab, "qv_lab"), brain("plain", plain, std::nullopt)};
  c.folders = {{"linked", "Linked", folder.string(), false}};
  write(c);
  std::string before = dirs_.read_config_file("corpus.json");

  EXPECT_EQ(repair(), "");
  auto registry = locations();
  ASSERT_EQ(registry.locations.size(), 2u);
  // The indexes pin the order as well as the content: qv_lab comes before qv_main, although
  // qv_main is the corpus itself.
  EXPECT_EQ(registry.locations[0].tavrin_id, "qv_lab");
  EXPECT_EQ(registry.locations[1].tavrin_id, "qv_main");
  EXPECT_EQ(registry.locations[1].last_path, vault.string());
  EXPECT_EQ(dirs_.read_config_file("corpus.json"), before);

  // A second run changes nothing.
  std::string remembered = dirs_.read_config_file("vault-locations.json");
  // Equal bytes alone would not reveal a rewrite with the same content, so the modification time
  // is compared too.
  auto mtime = fs::last_write_time(dirs_.config() / "vault-locations.json");
  EXPECT_EQ(repair(), "");
  EXPECT_EQ(dirs_.read_config_file("vault-locations.json"), remembered);
  EXPECT_EQ(fs::last_write_time(dirs_.config() / "vault-locations.json"), mtime);
}

TEST_F(LocationRepairTest, FollowsARenamedActiveVault) { follow_moved_vault("root/Notes/renamed"); }

// The folder name stays and the parent changes, the reverse of the rename above, so neither of the
// two can be what identifies the vault.
TEST_F(LocationRepairTest, FollowsAnActiveVaultMovedIntoASiblingFolder) { follow_moved_vault("root/Archive/velkin"); }

// A vault moved into a private folder is not followed there: the registry
// keeps its old place, as it would for a vault that is simply gone.
TEST_F(LocationRepairTest, AVaultMovedUnderSshIsNotFollowed) {
  fs::path vault = dirs_.make_vault("root/Notes/velkin", "qv_main");
  vault::CorpusConfig c;
  c.corpus.abs_path = vault.string();
  write(c);
  EXPECT_EQ(repair(), "");
  std::string before = dirs_.read_config_file("corpus.json");

  fs::create_directories(dirs_.home() / ".ssh");
  fs::rename(vault, dirs_.home() / ".ssh/velkin");
  // The printed text is ignored here; the test only fixes that corpus.json keeps the old path.
  repair();
  EXPECT_EQ(dirs_.read_config_file("corpus.json"), before);
}

// The old path exists again after the swap, so a check for existence would find nothing wrong. The
// marker there says qv_other, so the entry for qv_main must keep both its path and its bookmark.
TEST_F(LocationRepairTest, AnotherVaultAtTheOldPathChangesNothing) {
  fs::path vault = dirs_.make_vault("root/Notes/velkin", "qv_main");
  vault::CorpusConfig c;
  c.corpus.abs_path = vault.string();
  write(c);
  repair();
  auto before = location("qv_main");
  std::string registry_before = dirs_.read_config_file("corpus.json");

  fs::remove_all(vault);
  dirs_.make_vault("root/Notes/velkin", "qv_other");
  repair();
  EXPECT_EQ(dirs_.read_config_file("corpus.json"), registry_before);
  auto after = location("qv_main");
  EXPECT_EQ(after.last_path, before.last_path);
  EXPECT_EQ(after.bookmark, before.bookmark);
}

TEST_F(LocationRepairTest, StaleBookmarkOfAnUnmovedVaultRefreshesOnlyTheBookmark) {
  fs::path vault = dirs_.make_vault("root/Notes/velkin", "qv_main");
  vault::CorpusConfig c;
  c.corpus.abs_path = vault.string();
  write(c);
  repair();
  std::string old_bookmark = location("qv_main").bookmark;
  std::string registry_before = dirs_.read_config_file("corpus.json");
  // The time is taken after the seeding run, so only a write by the second run could change it.
  auto registry_mtime = fs::last_write_time(dirs_.config() / "corpus.json");

  // The same vault copied into place; the old folder kept far away so it is not followed.
  fs::create_directories(dirs_.path("elsewhere"));
  // While the old folder still exists elsewhere, the one made at its former path is certain to be
  // a different folder, though it carries the same id.
  fs::rename(vault, dirs_.path("elsewhere/old"));
  dirs_.make_vault("root/Notes/velkin", "qv_main");
  // A precondition of the test: if the old bookmark were not stale, the checks below would say
  // nothing about refreshing.
  ASSERT_TRUE(platform::resolve_bookmark(old_bookmark)->is_stale);

  EXPECT_EQ(repair(), "");
  auto ref = location("qv_main");
  EXPECT_EQ(ref.last_path, vault.string());
  EXPECT_NE(ref.bookmark, old_bookmark);
  EXPECT_FALSE(platform::resolve_bookmark(ref.bookmark)->is_stale);
  EXPECT_EQ(dirs_.read_config_file("corpus.json"), registry_before);
  // The vault's path did not change, so corpus.json must not be written at all, not even with
  // equal content.
  EXPECT_EQ(fs::last_write_time(dirs_.config() / "corpus.json"), registry_mtime);
}

// The corpus path root/A does not exist at first. When B is renamed to A, following brain b would
// list the corpus folder a second time as a connected vault, so the entry is dropped, while the
// location of qv_b still moves on to root/A.
TEST_F(LocationRepairTest, ConnectedVaultMovedIntoTheVaultsPlaceIsDropped) {
  fs::path a = dirs_.path("root/A");  // the vault's folder, gone
  fs::path b = dirs_.make_vault("root/B", "qv_b");
  fs::path other = dirs_.make_vault("root/C", "qv_c");
  vault::CorpusConfig c;
  c.corpus.abs_path = a.string();
  c.brains = {brain("b", b, "qv_b"), brain("c", other, "qv_c")};
  c.active_brain_id = "b";
  write(c);
  repair();

  fs::rename(b, a);
  EXPECT_EQ(repair(), "");
  vault::CorpusConfig after = config();
  EXPECT_EQ(after.corpus.abs_path, a.string());
  ASSERT_EQ(after.brains.size(), 1u);
  EXPECT_EQ(after.brains[0].id, "c");
  // The active id named the dropped entry b, so it has to pass to an entry that is still listed.
  EXPECT_EQ(after.active_brain_id, "c");
  EXPECT_EQ(location("qv_b").last_path, a.string());
}

// Brain x is followed from root/X to root/X2, and x-copy, recorded at the same folder, does not
// stay behind as a second entry. The first in the list survives, and the active id changes from
// x-copy to x.
TEST_F(LocationRepairTest, ConnectedVaultsThatMeetAtOnePathKeepOnlyTheFirst) {
  fs::path vault = dirs_.make_vault("root/main", "qv_main");
  fs::path x = dirs_.make_vault("root/X", "qv_x");
  vault::CorpusConfig c;
  c.corpus.abs_path = vault.string();
  // The second entry has no contract id but was recorded at the same folder.
  c.brains = {brain("x", x, "qv_x"), brain("x-copy", x, std::nullopt)};
  c.active_brain_id = "x-copy";
  write(c);
  repair();

  fs::rename(x, dirs_.path("root/X2"));
  EXPECT_EQ(repair(), "");
  vault::CorpusConfig after = config();
  ASSERT_EQ(after.brains.size(), 1u);
  EXPECT_EQ(after.brains[0].id, "x");
  EXPECT_EQ(after.brains[0].abs_path, dirs_.path("root/X2").string());
  EXPECT_EQ(after.active_brain_id, "x");
}

TEST_F(LocationRepairTest, UnwritableRegistryLeavesTheLocationsAlone) {
  fs::path vault = dirs_.make_vault("root/Notes/velkin", "qv_main");
  vault::CorpusConfig c;
  c.corpus.abs_path = vault.string();
  write(c);
  repair();
  std::string remembered = dirs_.read_config_file("vault-locations.json");

  // corpus.json is a folder now: the backup is read, the write fails.
  fs::rename(dirs_.config() / "corpus.json", dirs_.config() / "corpus.json.bak");
  // A file cannot be renamed onto a folder, so the final step of writing corpus.json fails,
  // whatever rights the test runs with.
  fs::create_directory(dirs_.config() / "corpus.json");
  fs::rename(vault, dirs_.path("root/Notes/renamed"));
  std::string err = repair();
  // Only the beginning is compared, because the rest of the message depends on the test's folder.
  EXPECT_TRUE(err.starts_with("velkin: could not repair moved vault locations (rename into ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  // Had the locations moved on while corpus.json kept the old path, the two files would disagree
  // about where the vault is.
  EXPECT_EQ(dirs_.read_config_file("vault-locations.json"), remembered);
}

TEST_F(LocationRepairTest, SkipsSilently) {
  // No readable registry: nothing is read, seeded or written.
  dirs_.make_vault("root/v", "qv_v");
  EXPECT_EQ(repair(), "");
  EXPECT_FALSE(dirs_.config_file_exists("vault-locations.json"));
  std::ostringstream err;
  // Folders that are not set at all must end the pass just as quietly as a registry that cannot be
  // read.
  vault::location::repair_moved_locations(vault::AppFolders{}, err);
  EXPECT_EQ(err.str(), "");

  // Bookmarks that do not decode or resolve leave their entries as they are.
  vault::CorpusConfig c;
  c.corpus.abs_path = dirs_.path("root/missing").string();
  write(c);
  vault::location::VaultLocationRegistry registry{
      1, {{"qv_a", "/gone/a", "not base64"}, {"qv_b", dirs_.path("root/missing").string(), "Yg=="}}};
  ASSERT_TRUE(vault::location::write_registry(dirs_.folders(), registry));
  std::string before = dirs_.read_config_file("vault-locations.json");
  std::string config_before = dirs_.read_config_file("corpus.json");
  // Only the second entry's bookmark gets the invented answer, a stale result at a path that does
  // not exist; the first goes through the real resolver. Both branches have to yield the same
  // Result type, hence the conversion around the real call.
  vault::location::repair_moved_locations(dirs_.folders(), err, [&](std::string_view bookmark) {
    return bookmark == "Yg==" ? base::Result<platform::ResolvedBookmark>(platform::ResolvedBookmark{"/no/such", true})
                              : base::sentence_only(platform::resolve_bookmark(bookmark));
  });
  // The same stream was used for the call with unset folders, so this covers both runs.
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(dirs_.read_config_file("vault-locations.json"), before);
  EXPECT_EQ(dirs_.read_config_file("corpus.json"), config_before);
}

}  // namespace
