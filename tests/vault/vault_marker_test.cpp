/*
 * Exercises the repair of a vault whose tavrin.json has left its root. The repair looks for a real
 * marker first in the misplaced folders and then in the .velkin backup, puts it back at the root
 * with its companion files, and refreshes the backup from the root. It works only when the root's
 * place is free, does not take a marker from behind a symbolic link, and reports trouble as a
 * notice instead of failing. Each test builds a small folder tree, runs the repair through heal()
 * and compares files byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "vault/vault_marker.h"

namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

// Written without spaces, with an extra "apps" value, so a repair that parsed the marker and wrote
// it out afresh would be likely to show up in the byte comparisons.
constexpr const char* kMarker = R"({"id":"qv_heal","contract":"3.8","apps":{"x":1}})";

// Runs the repair and returns what it wrote as its notice ("" when none).
std::string heal(const fs::path& folder) {
  std::ostringstream notices;
  vault::inspect::heal_tavrin_marker(folder, notices);
  return notices.str();
}

// A plain fs::exists follows links and answers false for a dangling one. This looks at the entry
// itself, so a link left behind is noticed too.
bool exists_no_follow(const fs::path& p) { return fs::exists(fs::symlink_status(p)); }

// Searches hidden folders such as .velkin as well, since the backup is written there. The prefix
// is that of the temporary files used while writing a marker.
bool no_temporary_files(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".tavrin-json-")) return false;
  }
  return true;
}

// is_tavrin_vault accepts a marker that is a link, while is_tavrin_marker_file wants a regular
// file in that very place. The bad marker fails both because "qv" lacks the underscore of the id
// prefix.
TEST(VaultMarker, TestsMarkersWithAndWithoutFollowingLinks) {
  TempDir dir;
  dir.write("real/tavrin.json", kMarker);
  fs::create_directories(dir / "linked");
  fs::create_symlink(dir / "real/tavrin.json", dir / "linked/tavrin.json");
  EXPECT_TRUE(vault::inspect::is_tavrin_vault(dir / "real"));
  EXPECT_TRUE(vault::inspect::is_tavrin_vault(dir / "linked"));
  EXPECT_TRUE(vault::inspect::is_tavrin_marker_file(dir / "real/tavrin.json"));
  EXPECT_FALSE(vault::inspect::is_tavrin_marker_file(dir / "linked/tavrin.json"));
  dir.write("bad/tavrin.json", R"({"id":"qv"})");
  EXPECT_FALSE(vault::inspect::is_tavrin_vault(dir / "bad"));
  EXPECT_FALSE(vault::inspect::is_tavrin_marker_file(dir / "bad/tavrin.json"));
  EXPECT_FALSE(vault::inspect::is_tavrin_vault(dir / "missing"));
}

// The folder names are matched as spelled here, "attachements" included. The two companion files
// travel with the marker, and the vault gets its .obsidian folder and its backup in the same pass.
TEST(VaultMarker, RestoresFromEachMisplacedFolder) {
  for (const char* place : {"assets", "attachements", "_assets"}) {
    TempDir dir;
    const fs::path v = dir / "v";
    dir.write(std::string("v/") + place + "/tavrin.json", kMarker);
    dir.write(std::string("v/") + place + "/users.json", R"({"users":[]})");
    dir.write(std::string("v/") + place + "/identities.local.json", "{}");
    // Read has_tavrin_marker as "there is a marker to restore": it is true while the marker is
    // misplaced and false below, once the marker is back at the root.
    EXPECT_TRUE(vault::inspect::has_tavrin_marker(v)) << place;
    EXPECT_EQ(vault::inspect::find_misplaced_marker(v), v / place);

    EXPECT_EQ(heal(v), "") << place;
    EXPECT_EQ(read_file(v / "tavrin.json"), kMarker);
    EXPECT_EQ(read_file(v / "users.json"), R"({"users":[]})");
    EXPECT_EQ(read_file(v / "identities.local.json"), "{}");
    EXPECT_FALSE(fs::exists(v / place)) << "the emptied folder goes";
    EXPECT_TRUE(fs::is_directory(v / ".obsidian"));
    EXPECT_EQ(read_file(v / ".velkin/tavrin.json"), kMarker);
    EXPECT_FALSE(vault::inspect::has_tavrin_marker(v));
    EXPECT_TRUE(no_temporary_files(v));
  }
}

// Files at the root win over misplaced ones. The loser is not deleted, so its folder is not empty
// and stays, unlike in the test before.
TEST(VaultMarker, KeepsWhatTheRootAlreadyHas) {
  TempDir dir;
  const fs::path v = dir / "v";
  dir.write("v/attachements/tavrin.json", kMarker);
  dir.write("v/attachements/users.json", "misplaced");
  dir.write("v/users.json", "root");
  EXPECT_EQ(heal(v), "");
  EXPECT_EQ(read_file(v / "tavrin.json"), kMarker);
  EXPECT_EQ(read_file(v / "users.json"), "root");
  EXPECT_EQ(read_file(v / "attachements/users.json"), "misplaced");

  // A dangling link at the root is no file: the misplaced copies replace it,
  // and a dangling .obsidian link does not stop the repair.
  dir.write("w/assets/tavrin.json", kMarker);
  dir.write("w/assets/users.json", "misplaced");
  fs::create_symlink(dir / "nowhere", dir / "w/users.json");
  fs::create_symlink(dir / "nowhere-either", dir / "w/.obsidian");
  EXPECT_EQ(heal(dir / "w"), "");
  EXPECT_FALSE(fs::is_symlink(dir / "w/users.json"));
  EXPECT_EQ(read_file(dir / "w/users.json"), "misplaced");
  EXPECT_EQ(read_file(dir / "w/.velkin/tavrin.json"), kMarker);
  // Replacing the links must not write through them, which would have created their targets.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// Three candidates with different ids show the order: "assets" comes before "_assets", and the
// backup is the last resort. The backup is then overwritten with the restored marker, while the
// unused "_assets" copy is left where it is.
TEST(VaultMarker, PrefersTheFirstMisplacedFolderThenTheBackup) {
  TempDir dir;
  const fs::path v = dir / "v";
  dir.write("v/assets/tavrin.json", R"({"id":"qv_assets"})");
  dir.write("v/_assets/tavrin.json", R"({"id":"qv_underscore"})");
  dir.write("v/.velkin/tavrin.json", R"({"id":"qv_backup"})");
  EXPECT_EQ(heal(v), "");
  EXPECT_EQ(read_file(v / "tavrin.json"), R"({"id":"qv_assets"})");
  EXPECT_EQ(read_file(v / ".velkin/tavrin.json"), R"({"id":"qv_assets"})");
  EXPECT_TRUE(fs::exists(v / "_assets/tavrin.json"));
}

TEST(VaultMarker, RestoresFromTheBackup) {
  TempDir dir;
  const fs::path v = dir / "v";
  dir.write("v/.velkin/tavrin.json", kMarker);
  dir.write("v/note.md", "x");
  EXPECT_TRUE(vault::inspect::has_tavrin_marker(v));
  EXPECT_EQ(heal(v), "");
  EXPECT_EQ(read_file(v / "tavrin.json"), kMarker);
  // The restored marker is readable and writable by its owner alone, mode 0600. The mask leaves
  // out special bits, so only the nine permission bits are compared.
  EXPECT_EQ(fs::status(v / "tavrin.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_directory(v / ".obsidian"));
  EXPECT_TRUE(no_temporary_files(v));

  // A dangling link in the marker's place is replaced, never written through.
  const fs::path w = dir / "w";
  dir.write("w/.velkin/tavrin.json", kMarker);
  // The target outside the vault does not exist, so a write that followed the link would create
  // it; the last check of this test would then find it.
  fs::create_symlink(dir / "outside.json", w / "tavrin.json");
  EXPECT_EQ(heal(w), "");
  EXPECT_FALSE(fs::is_symlink(w / "tavrin.json"));
  EXPECT_EQ(read_file(w / "tavrin.json"), kMarker);
  EXPECT_FALSE(exists_no_follow(dir / "outside.json"));
}

// Puts a link at each step of the two search paths: the misplaced folder, the marker in it, the
// .velkin folder and the backup in it. A valid marker waits behind every link, so only the link
// can be the reason for refusing.
TEST(VaultMarker, NeverRestoresThroughALink) {
  struct Case {
    // The lambdas capture nothing and so convert to this plain function pointer; all they need
    // comes in as arguments.
    const char* name;
    void (*arrange)(const TempDir& dir, const fs::path& v);
  } cases[] = {
      {"misplaced folder is a link",
       [](const TempDir& dir, const fs::path& v) {
         dir.write("outside/tavrin.json", kMarker);
         fs::create_directories(v);
         fs::create_directory_symlink(dir / "outside", v / "assets");
       }},
      {"misplaced marker is a link",
       [](const TempDir& dir, const fs::path& v) {
         dir.write("outside/tavrin.json", kMarker);
         fs::create_directories(v / "attachements");
         fs::create_symlink(dir / "outside/tavrin.json", v / "attachements/tavrin.json");
       }},
      {".velkin is a link",
       [](const TempDir& dir, const fs::path& v) {
         dir.write("outside/tavrin.json", kMarker);
         fs::create_directories(v);
         fs::create_directory_symlink(dir / "outside", v / ".velkin");
       }},
      {"backup is a link",
       [](const TempDir& dir, const fs::path& v) {
         dir.write("outside/tavrin.json", kMarker);
         fs::create_directories(v / ".velkin");
         fs::create_symlink(dir / "outside/tavrin.json", v / ".velkin/tavrin.json");
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path v = dir / "v";
    c.arrange(dir, v);
    EXPECT_FALSE(vault::inspect::has_tavrin_marker(v)) << c.name;
    EXPECT_EQ(heal(v), "") << c.name;
    EXPECT_FALSE(exists_no_follow(v / "tavrin.json")) << c.name;
    // A refused repair leaves no trace, not even the .obsidian folder a successful one would add.
    EXPECT_FALSE(exists_no_follow(v / ".obsidian")) << c.name;
    EXPECT_EQ(read_file(dir / "outside/tavrin.json"), kMarker) << c.name;
  }
}

// Any file named tavrin.json at the root blocks a restore, even one that is not a marker, because
// it could be the user's own content. The valid backup is then ignored.
TEST(VaultMarker, LeavesAnOccupiedRootAlone) {
  TempDir dir;
  const fs::path v = dir / "v";
  dir.write("v/tavrin.json", "not a marker");
  dir.write("v/.velkin/tavrin.json", kMarker);
  EXPECT_FALSE(vault::inspect::has_tavrin_marker(v));
  EXPECT_EQ(heal(v), "");
  EXPECT_EQ(read_file(v / "tavrin.json"), "not a marker");
  EXPECT_FALSE(fs::exists(v / ".obsidian"));

  // Nothing to restore and no marker: no change at all.
  fs::create_directories(dir / "plain");
  EXPECT_EQ(heal(dir / "plain"), "");
  EXPECT_TRUE(fs::is_empty(dir / "plain"));
}

// With a sound marker at the root the copying runs the other way: the root is the source and an
// outdated backup is replaced.
TEST(VaultMarker, KeepsTheBackupByteIdentical) {
  TempDir dir;
  const fs::path v = dir / "v";
  dir.write("v/tavrin.json", kMarker);
  dir.write("v/.velkin/tavrin.json", R"({"id":"qv_old"})");
  fs::create_directories(v / ".obsidian");
  EXPECT_EQ(heal(v), "");
  EXPECT_EQ(read_file(v / ".velkin/tavrin.json"), kMarker);
  // An unchanged modification time proves that the second run compared first and wrote nothing.
  auto before = fs::last_write_time(v / ".velkin/tavrin.json");
  EXPECT_EQ(heal(v), "");  // already identical: not rewritten
  EXPECT_EQ(fs::last_write_time(v / ".velkin/tavrin.json"), before);
}

// Here the root marker is sound, so the repair gets as far as the backup and finds a link in place
// of .velkin. That gives a notice, whereas a linked .velkin is silently passed over when it is
// only a place to restore from.
TEST(VaultMarker, NeverWritesTheBackupOutOfTheVault) {
  TempDir dir;
  const fs::path v = dir / "v";
  dir.write("v/tavrin.json", kMarker);
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", v / ".velkin");
  EXPECT_EQ(heal(v),
            "[velkin] vault marker heal skipped: create .velkin: .velkin is a symbolic link, not a folder\n");
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// try_heal_tavrin_marker returns the bare error, and heal_tavrin_marker puts "[velkin] vault
// marker heal skipped: " before it on the stream. Only the start is compared, since the rest
// depends on the system's wording.
TEST(VaultMarker, ReportsFailuresOnlyAsANotice) {
  TempDir dir;
  const fs::path v = dir / "v";
  dir.write("v/tavrin.json", kMarker);
  dir.write("v/.velkin", "a file where the folder belongs");
  auto notice = heal(v);
  EXPECT_TRUE(notice.starts_with("[velkin] vault marker heal skipped: create .velkin: ")) << notice;
  auto status = vault::inspect::try_heal_tavrin_marker(v);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("create .velkin: ")) << status.error();
  EXPECT_EQ(read_file(v / "tavrin.json"), kMarker);
}

}  // namespace
