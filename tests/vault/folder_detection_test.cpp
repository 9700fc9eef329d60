/*
 * Tests how a folder is classified and described from what lies in it. Detection reads tavrin.json
 * and users.json, sorts the folder into "tavrin", "plain" or "fresh", and carries the texts it
 * found. The access mode and the vault description build on those same two files. Many cases feed
 * broken, linked or odd entries, for which detection must still return an answer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "base/json.h"
#include "vault/folder_detection.h"

namespace {
namespace fs = std::filesystem;
using testing_support::TempDir;

// A folder is "tavrin" when its marker is a JSON object whose id is text starting with "qv_"; the
// prefix alone is enough. A bad marker gives "plain" and not "fresh", because tavrin.json is
// itself a visible entry. A repeated id key spoils the marker even though both values would
// qualify.
TEST(FolderDetection, ClassifiesTheThreeKindsOfFolder) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* marker;  // nullptr: no tavrin.json
    const char* other;   // a further entry, nullptr for none
    const char* kind;
  } cases[] = {
      {"vault", R"({"id":"qv_abc","contract":"3.8"})", nullptr, "tavrin"},
      {"exactly-prefix", R"({"id":"qv_"})", nullptr, "tavrin"},
      {"short-id", R"({"id":"qv"})", nullptr, "plain"},
      {"upper-id", R"({"id":"QV_x"})", nullptr, "plain"},
      {"number-id", R"({"id":7})", nullptr, "plain"},
      {"not-json", "{not json", nullptr, "plain"},
      {"not-object", R"(["qv_abc"])", nullptr, "plain"},
      {"duplicate-id", R"({"id":"qv_a","id":"qv_b"})", nullptr, "plain"},
      {"not-utf8", "{\"id\":\"qv_\xff\"}", nullptr, "plain"},
      {"hidden-only", nullptr, ".DS_Store", "fresh"},
      {"visible", nullptr, "note.md", "plain"},
  };
  for (const auto& c : cases) {
    fs::create_directories(dir / c.name);
    if (c.marker) dir.write(std::string(c.name) + "/tavrin.json", c.marker);
    if (c.other) dir.write(std::string(c.name) + "/" + c.other, "x");
    EXPECT_EQ(vault::detect_folder(dir / c.name).kind, c.kind) << c.name;
  }
  fs::create_directories(dir / "empty");
  EXPECT_EQ(vault::detect_folder(dir / "empty").kind, "fresh");
  // A missing folder is treated like an empty one, not as an error.
  EXPECT_EQ(vault::detect_folder(dir / "missing").kind, "fresh");
  fs::create_directories(dir / "hidden-folder/.git");
  EXPECT_EQ(vault::detect_folder(dir / "hidden-folder").kind, "fresh");
}

// Carrying the texts is separate from judging them: an id that fails the prefix rule is still
// reported while the kind stays "plain".
TEST(FolderDetection, CarriesTheMarkersTextsAndUsersJson) {
  TempDir dir;
  dir.write("v/tavrin.json", R"({"id":"zz_not_valid","contract":3.8})");
  dir.write("v/users.json", R"({"users":[]})");
  auto d = vault::detect_folder(dir / "v");
  EXPECT_EQ(d.kind, "plain");
  EXPECT_EQ(d.tavrin_id, "zz_not_valid");  // any id text is carried
  EXPECT_FALSE(d.contract);                // a number is not a contract text
  EXPECT_TRUE(d.has_users_json);
  EXPECT_EQ(d.users_json, R"({"users":[]})");
  EXPECT_EQ(d.label, "v");
  EXPECT_EQ(d.root, (dir / "v").string());

  dir.write("w/tavrin.json", R"({"id":"qv_1","contract":"3.5"})");
  // These bytes are not valid UTF-8, so the file is reported as present while its text becomes
  // null in the JSON.
  dir.write("w/users.json", "\xff\xfe");
  auto j = vault::to_json(vault::detect_folder(dir / "w"));
  EXPECT_EQ(j.dump(), R"({"root":")" + (dir / "w").string() +
                          R"(","label":"w","kind":"tavrin","tavrinId":"qv_1","contract":"3.5",)"
                          R"("hasUsersJson":true,"usersJson":null})");
}

TEST(FolderDetection, FollowsLinksInsideTheVaultButReadsNothingOutsideIt) {
  TempDir dir;
  dir.write("secret.json", R"({"token":"s3cret"})");
  dir.write("v/tavrin.json", R"({"id":"qv_1"})");
  // The link leads out of the vault, so the file's presence is reported but its text is withheld.
  fs::create_symlink(dir / "secret.json", dir / "v/users.json");
  auto d = vault::detect_folder(dir / "v");
  EXPECT_TRUE(d.has_users_json);
  EXPECT_FALSE(d.users_json);

  dir.write("w/tavrin.json", R"({"id":"qv_2"})");
  dir.write("w/people/users.json", R"({"users":[]})");
  // The target is relative and stays inside the vault, so this text is read.
  fs::create_symlink("people/users.json", dir / "w/users.json");
  EXPECT_EQ(vault::detect_folder(dir / "w").users_json, R"({"users":[]})");

  // A marker reached through a link counts.
  dir.write("real/tavrin.json", R"({"id":"qv_3"})");
  fs::create_directories(dir / "x");
  fs::create_symlink(dir / "real/tavrin.json", dir / "x/tavrin.json");
  EXPECT_EQ(vault::detect_folder(dir / "x").kind, "tavrin");

  // A dangling users.json link is not there at all.
  fs::create_symlink(dir / "nowhere", dir / "x/users.json");
  EXPECT_FALSE(vault::detect_folder(dir / "x").has_users_json);
}

// Opening a FIFO for reading normally blocks until a writer appears, so entries that are not
// regular files must not be opened that way.
TEST(FolderDetection, NeverHangsOrFailsOnOddEntries) {
  TempDir dir;
  fs::create_directories(dir / "v");
  ASSERT_EQ(::mkfifo((dir / "v/tavrin.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "v/users.json").c_str(), 0600), 0);
  auto d = vault::detect_folder(dir / "v");  // must return, not block on the FIFOs
  // The FIFO's name is visible content, which rules out "fresh", but it supplies no marker.
  EXPECT_EQ(d.kind, "plain");
  EXPECT_TRUE(d.has_users_json);
  EXPECT_FALSE(d.users_json);

  fs::create_directories(dir / "dir-marker/tavrin.json");
  EXPECT_EQ(vault::detect_folder(dir / "dir-marker").kind, "plain");
  // A file where a folder is expected.
  dir.write("file", "x");
  // A file has no entries to list, and the answer is the same as for a missing folder.
  EXPECT_EQ(vault::detect_folder(dir / "file").kind, "fresh");
}

// A trailing slash is ignored. A path that ends in no usable name, such as "/" or one ending in
// "..", falls back to "tavrin", and so does a name that is not UTF-8.
TEST(FolderDetection, LabelsByTheLastNormalComponent) {
  EXPECT_EQ(vault::folder_label("/a/Notes"), "Notes");
  EXPECT_EQ(vault::folder_label("/a/Notes/"), "Notes");
  EXPECT_EQ(vault::folder_label("/"), "tavrin");
  EXPECT_EQ(vault::folder_label("/a/.."), "tavrin");
  EXPECT_EQ(vault::folder_label("/a/\xff"), "tavrin");
  auto d = vault::detect_folder("/nonexistent/\xff");
  // The root keeps its path with the bad byte replaced by U+FFFD, whereas the label gives up the
  // name altogether.
  EXPECT_EQ(d.root, "/nonexistent/\xef\xbf\xbd");
  EXPECT_EQ(d.label, "tavrin");
}

TEST(FolderDetection, EmptinessCountsOnlyVisibleNames) {
  TempDir dir;
  EXPECT_TRUE(vault::folder_is_empty(dir / "missing"));
  dir.write("a/.hidden", "");
  EXPECT_TRUE(vault::folder_is_empty(dir / "a"));
  // This name does not start with a dot, so it counts although it cannot be shown as text.
  dir.write("a/\xff", "");  // a name that is not UTF-8 is content
  EXPECT_FALSE(vault::folder_is_empty(dir / "a"));
}

// There are two fallbacks. A file that is absent, malformed, or without a users array and a text
// primary gives "local". A complete file whose mode is missing or unknown gives "secure". The mode
// is trimmed and lower-cased first, so "  OPEN " reads as "open".
TEST(AccessMode, ReadsTheModeOnlyFromACompleteUsersFile) {
  struct Case {
    std::optional<std::string> users;
    const char* mode;
  } cases[] = {
      {R"({"users":[],"primary":"me","mode":"  OPEN "})", "open"},
      {R"({"users":[],"primary":"me","mode":"Local"})", "local"},
      {R"({"users":[],"primary":"me"})", "secure"},
      {R"({"users":[],"primary":"me","mode":"admin"})", "secure"},
      {R"({"users":[],"primary":"me","mode":1})", "secure"},
      {R"({"users":[],"mode":"open"})", "local"},
      {R"({"users":{},"primary":"me","mode":"open"})", "local"},
      {R"({"users":[],"primary":7,"mode":"open"})", "local"},
      {"not json", "local"},
      {R"({"users":[],"primary":"me","mode":"open","mode":"open"})", "local"},
      {std::nullopt, "local"},
  };
  for (const auto& c : cases) EXPECT_EQ(vault::access_mode(c.users), c.mode) << c.users.value_or("<none>");
}

TEST(DescribeVault, DescribesContractVaultsAndRefusesOthers) {
  TempDir dir;
  dir.write("v/tavrin.json", R"({"id":"qv_9","contract":"3.9"})");
  dir.write("v/users.json", R"({"users":[],"primary":"me","mode":"open"})");
  auto d = vault::describe_vault(dir / "v");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->tavrin_id, "qv_9");
  EXPECT_EQ(d->label, "v");
  EXPECT_EQ(d->mode, "open");
  // Contract 3.9 lies above the supported 3.8, so the vault is still described but marked
  // read-only.
  EXPECT_TRUE(d->read_only);

  dir.write("w/tavrin.json", R"({"id":"qv_8","contract":"3.8"})");
  d = vault::describe_vault(dir / "w");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->read_only);
  // Without a users.json the mode falls back to "local".
  EXPECT_EQ(d->mode, "local");
  EXPECT_EQ(vault::read_contract_marker(dir / "w"), (std::pair<std::string, bool>{"qv_8", false}));
  dir.write("x/tavrin.json", R"({"id":"qv_7"})");
  // The flag in the pair means read-only, and a marker with no contract sets it just as an
  // unsupported version does.
  EXPECT_EQ(vault::read_contract_marker(dir / "x"), (std::pair<std::string, bool>{"qv_7", true}));

  // With no marker, both calls must refuse; describe_vault explains why.
  dir.write("p/note.md", "x");
  auto refused = vault::describe_vault(dir / "p");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "That folder isn't a compatible Velkin vault (its portable format marker is missing or invalid).");
  EXPECT_FALSE(vault::read_contract_marker(dir / "p"));
}

}  // namespace
