/*
 * Exercises the file that remembers where each contract vault was last seen, keyed by its contract
 * id and holding a path and a bookmark. Reading turns a missing or damaged file into an empty
 * version 1 registry without touching it, and remembering a vault reads, updates and rewrites the
 * file only when something changed. The tests therefore check both the in-memory registry and the
 * exact bytes on disk. Failures come back as returned errors or as a line on a stream, since
 * remembering a location must not stop the caller. The last test covers where the folder picker
 * opens.
 */
#include "vault/vault_locations.h"

#include <gtest/gtest.h>

#include "platform/bookmark.h"
#include "vault/registry_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using registry_testing::RegistryFolders;

// An unknown key such as "extra" is tolerated, but the file is otherwise taken whole or not at
// all: one entry without its bookmark empties the entire list, as do a wrong or absent version, a
// repeated key, a top level that is not an object, and cut-off JSON.
TEST(VaultLocations, ReadsOnlyVersionOneAndTreatsDamageAsEmpty) {
  RegistryFolders dirs;
  // No file has been written yet, and that is not an error.
  EXPECT_TRUE(vault::location::read_registry(dirs.folders()).locations.empty());
  const char* good = R"({"version": 1, "extra": 0, "locations": [{"tavrinId": "qv_a", "lastPath": "/a", "bookmark": "Yg=="}]})";
  dirs.write_config_file("vault-locations.json", good);
  auto registry = vault::location::read_registry(dirs.folders());
  ASSERT_EQ(registry.locations.size(), 1u);
  EXPECT_EQ(registry.locations[0].last_path, "/a");
  for (const char* bad : {
           R"({"version": 2, "locations": [{"tavrinId": "qv_a", "lastPath": "/a", "bookmark": "Yg=="}]})",
           R"({"locations": []})",
           R"({"version": 1, "locations": [{"tavrinId": "qv_a", "lastPath": "/a"}]})",
           R"({"version": 1, "version": 1})",
           "[1]",
           "{",
       }) {
    dirs.write_config_file("vault-locations.json", bad);
    registry = vault::location::read_registry(dirs.folders());
    // The version is 1 even after reading a file that says 2, because the result is a fresh
    // registry and not a partly filled one.
    EXPECT_EQ(registry.version, 1u) << bad;
    EXPECT_TRUE(registry.locations.empty()) << bad;
  }
  EXPECT_EQ(dirs.read_config_file("vault-locations.json"), "{");  // reading never rewrites
}

// The vaults are remembered in the order b, ab, a, the reverse of the expected order, so the
// entries must be sorted by id: "qv_a", "qv_ab", "qv_b". The text is compared whole, down to the
// two-space indent and the final newline.
TEST(VaultLocations, WritesEntriesSortedInTheExactForm) {
  RegistryFolders dirs;
  fs::path b = dirs.make_vault("b", "qv_b");
  fs::path a = dirs.make_vault("a", "qv_a");
  fs::path ab = dirs.make_vault("ab", "qv_ab");
  std::ostringstream err;
  for (const fs::path& folder : {b, ab, a}) vault::location::remember_vault_location(dirs.folders(), folder, err);
  EXPECT_EQ(err.str(), "");
  auto registry = vault::location::read_registry(dirs.folders());
  ASSERT_EQ(registry.locations.size(), 3u);
  // Bookmarks cannot be predicted, so they are taken from the registry just read and put into the
  // expected text. Doubled braces are fmt's escape for a single one.
  EXPECT_EQ(dirs.read_config_file("vault-locations.json"),
            fmt::format("{{\n"
                        "  \"version\": 1,\n"
                        "  \"locations\": [\n"
                        "    {{\n      \"tavrinId\": \"qv_a\",\n      \"lastPath\": \"{}\",\n      \"bookmark\": \"{}\"\n    }},\n"
                        "    {{\n      \"tavrinId\": \"qv_ab\",\n      \"lastPath\": \"{}\",\n      \"bookmark\": \"{}\"\n    }},\n"
                        "    {{\n      \"tavrinId\": \"qv_b\",\n      \"lastPath\": \"{}\",\n      \"bookmark\": \"{}\"\n    }}\n"
                        "  ]\n"
                        "}}\n",
                        a.string(), registry.locations[0].bookmark, ab.string(), registry.locations[1].bookmark,
                        b.string(), registry.locations[2].bookmark));
  // The comparison above borrowed the bookmarks from the file itself and so says nothing about
  // their content; resolving one proves that it leads back to its folder.
  auto resolved = platform::resolve_bookmark(registry.locations[0].bookmark);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->path, a);
  EXPECT_FALSE(resolved->is_stale);
}

// The result of remember_in_registry tells whether the registry changed and so needs writing. A
// folder without a marker, a marker whose id lacks the "qv_" prefix and a missing folder all give
// false.
TEST(VaultLocations, RemembersContractVaultsOnlyAndOncePerCanonicalFolder) {
  RegistryFolders dirs;
  vault::location::VaultLocationRegistry registry;
  fs::path plain = dirs.make_folder("plain");
  fs::path foreign = dirs.make_vault("foreign", "xx_1");
  EXPECT_EQ(vault::location::remember_in_registry(registry, plain), false);
  EXPECT_EQ(vault::location::remember_in_registry(registry, foreign), false);
  EXPECT_EQ(vault::location::remember_in_registry(registry, dirs.path("missing")), false);
  std::ostringstream err;
  vault::location::remember_vault_location(dirs.folders(), plain, err);
  // With nothing to record, not even an empty file is created.
  EXPECT_FALSE(dirs.config_file_exists("vault-locations.json"));

  fs::path vault = dirs.make_vault("real/vault", "qv_v");
  // The link sits on the parent folder, so the vault is reachable by two spellings. The first call
  // goes through the link, yet the real path is stored; the direct path and the linked one with a
  // trailing slash then both count as the same folder.
  fs::create_directory_symlink(dirs.path("real"), dirs.path("link"));
  EXPECT_EQ(vault::location::remember_in_registry(registry, dirs.path("link/vault")), true);
  ASSERT_EQ(registry.locations.size(), 1u);
  EXPECT_EQ(registry.locations[0].last_path, vault.string());
  EXPECT_EQ(vault::location::remember_in_registry(registry, vault), false);
  EXPECT_EQ(vault::location::remember_in_registry(registry, dirs.path("link/vault/")), false);

  // The same id at another folder replaces the entry; an empty bookmark is renewed.
  fs::path copy = dirs.make_vault("copy", "qv_v");
  EXPECT_EQ(vault::location::remember_in_registry(registry, copy), true);
  ASSERT_EQ(registry.locations.size(), 1u);
  EXPECT_EQ(registry.locations[0].last_path, copy.string());
  registry.locations[0].bookmark.clear();
  EXPECT_EQ(vault::location::remember_in_registry(registry, copy), true);
  EXPECT_FALSE(registry.locations[0].bookmark.empty());
}

// The id must be a string starting with lowercase "qv_" in a JSON object. A marker that names "id"
// twice is refused rather than resolved to either value, and each unreadable case gives no id
// instead of an error.
TEST(VaultLocations, ReadsTheContractId) {
  RegistryFolders dirs;
  struct Case {
    const char* marker;
    std::optional<std::string> id;
  } cases[] = {
      {R"({"id": "qv_1"})", "qv_1"},
      {R"({"id": "QV_1"})", std::nullopt},
      {R"({"id": 1})", std::nullopt},
      {R"(["qv_1"])", std::nullopt},
      {R"({"id": "qv_1", "id": "qv_2"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    // The same folder serves each case; its marker is overwritten every time.
    testing_support::write_file(dirs.make_folder("v") / "tavrin.json", c.marker);
    EXPECT_EQ(vault::location::read_tavrin_id(dirs.path("v")), c.id) << c.marker;
  }
  EXPECT_FALSE(vault::location::read_tavrin_id(dirs.path("nowhere")));
}

// Follows from the reading rule: a version 2 file reads as empty, so the next vault remembered is
// written into a new version 1 file and the old entries are dropped. Reading alone would have left
// the file as it was.
TEST(VaultLocations, VersionTwoFileIsReplacedByTheNextChange) {
  RegistryFolders dirs;
  dirs.write_config_file("vault-locations.json",
                         R"({"version": 2, "locations": [{"tavrinId": "qv_old", "lastPath": "/o", "bookmark": "Yg=="}]})");
  std::ostringstream err;
  vault::location::remember_vault_location(dirs.folders(), dirs.make_vault("n", "qv_new"), err);
  auto text = dirs.read_config_file("vault-locations.json");
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n")) << text;
  EXPECT_EQ(text.find("qv_old"), std::string::npos);
  EXPECT_NE(text.find("qv_new"), std::string::npos);
}

TEST(VaultLocations, WriteFailuresAreReportedNotThrown) {
  RegistryFolders dirs;
  // A regular file stands where a parent folder is needed, so creating "blocked/config" fails with
  // "Not a directory", error 20.
  testing_support::write_file(dirs.path("blocked"), "");
  vault::AppFolders blocked{dirs.path("blocked/config"), dirs.home()};
  std::ostringstream err;
  vault::location::remember_vault_location(blocked, dirs.make_vault("v", "qv_v"), err);
  EXPECT_EQ(err.str(), "velkin: could not remember the vault location (Not a directory (os error 20))\n");
  // The two direct calls to write_registry return their errors to the caller, while
  // remember_vault_location above puts its failure on the stream as one line.
  EXPECT_EQ(vault::location::write_registry(vault::AppFolders{}, {}).error(), "no app config directory");
  // The byte 0xFE never occurs in valid UTF-8, so this path has no JSON form and the write is
  // refused.
  vault::location::VaultLocationRegistry bad{1, {{"qv_x", "/bad\xfe", "Yg=="}}};
  EXPECT_EQ(vault::location::write_registry(dirs.folders(), bad).error(), "path contains invalid UTF-8 characters");
}

// The picker opens in the folder that holds the registered vault, so its siblings are in view.
// Without a registered vault it opens at home, and without a known home at the root of the file
// system.
TEST(VaultLocations, PickerStartsBesideTheRegisteredVault) {
  RegistryFolders dirs;
  EXPECT_EQ(vault::location::picker_start(dirs.folders()), dirs.home());
  EXPECT_EQ(vault::location::picker_start(vault::AppFolders{dirs.config(), std::nullopt}), fs::path("/"));

  vault::CorpusConfig config;
  // The trailing slash matters: a plain parent_path() of "Notes/velkin/" would give
  // "Notes/velkin", not the expected "Notes".
  config.corpus.abs_path = dirs.make_folder("Notes/velkin").string() + "/";
  ASSERT_TRUE(vault::write_corpus_config(dirs.folders(), config));
  EXPECT_EQ(vault::location::picker_start(dirs.folders()), dirs.path("Notes"));

  // Recorded but no longer set up (its folder is gone and nothing else counts): home.
  fs::remove(dirs.path("Notes/velkin"));
  EXPECT_EQ(vault::location::picker_start(dirs.folders()), dirs.home());
}

}  // namespace
