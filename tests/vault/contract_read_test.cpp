/*
 * Checks reading from vaults and finding them. The read commands take a registered root and return
 * text, treating a missing file as empty but refusing paths that lead out of the root. Detection
 * goes through the home folder, the knowledge folder and the instance registry in that order,
 * reads the marker file of each candidate and reports each real folder once. It is tested with
 * places passed in directly and with places taken from environment variables.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "contract_write_fixture.h"
#include "base/json.h"
#include "vault/contract_read.h"
#include "support/scoped_env.h"

namespace {
namespace fs = std::filesystem;
using contract_testing::Vaults;

TEST(ContractRead, ReadsTheThreeContractFilesOfAVault) {
  Vaults v;
  std::string root = v.active_contract_vault();
  // Only the marker file exists so far; the two others come back as empty strings, not as an
  // error.
  auto only_marker = vault::tavrin_read_contract(v.env, {root});
  ASSERT_TRUE(only_marker) << only_marker.error();
  EXPECT_EQ(only_marker->tavrin_json, contract_testing::kMarker);
  EXPECT_EQ(only_marker->users_json, "");
  EXPECT_EQ(only_marker->identities_json, "");

  // In this command an unreadable text counts as empty too, while tavrin_read below reports
  // invalid UTF-8 as an error.
  v.dir.write("vault/users.json", "\xff not text");
  v.dir.write("vault/identities.local.json", R"({"me":1})");
  auto texts = vault::tavrin_read_contract(v.env, {root});
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->users_json, "");
  // The files are passed on as strings, not as nested JSON, so the quotes inside them appear
  // escaped.
  EXPECT_EQ(vault::to_json(*texts).dump(),
            R"({"tavrinJson":"{\"id\":\"qv_test\",\"contract\":\"3.8\"}","usersJson":"","identitiesJson":"{\"me\":1}"})");

  EXPECT_EQ(vault::tavrin_read_contract(v.env, {(v.dir / "other").string()}).error(),
            "not a registered vault root: " + (v.dir / "other").string());
}

TEST(ContractRead, ReadsAnyFileInsideARegisteredRootOnly) {
  Vaults v;
  std::string root = v.active_contract_vault();
  v.dir.write("vault/wiki/MAP.md", "map");
  v.dir.write("secret.txt", "outside");
  fs::create_symlink(v.dir / "secret.txt", v.dir / "vault/link.txt");

  EXPECT_EQ(vault::tavrin_read(v.env, {root, "wiki/MAP.md"}), "map");
  // A missing file cannot be told from an empty one by this result.
  EXPECT_EQ(vault::tavrin_read(v.env, {root, "wiki/none.md"}), "");
  EXPECT_EQ(vault::tavrin_read(v.env, {root, "../secret.txt"}).error(),
            "path must stay relative to the corpus: ../secret.txt");
  // Joining a root with an absolute path yields the absolute path alone, so such input must be
  // refused before the join.
  EXPECT_EQ(vault::tavrin_read(v.env, {root, (v.dir / "secret.txt").string()}).error(),
            "path must stay relative to the corpus: " + (v.dir / "secret.txt").string());
  // The name is relative and lies inside the root, but its target does not, so checking the path
  // text alone would not be enough.
  EXPECT_EQ(vault::tavrin_read(v.env, {root, "link.txt"}).error(), "refusing symlink inside the corpus: link.txt");
  v.dir.write("vault/bin.dat", "\xff");
  EXPECT_EQ(vault::tavrin_read(v.env, {root, "bin.dat"}).error(), "read bin.dat: stream did not contain valid UTF-8");
  EXPECT_FALSE(vault::tavrin_read(v.env, {(v.dir / "nowhere").string(), "x"}));
}

// Holds the search places as plain paths, so these tests do not depend on the environment.
// knowledge stays unset until a test assigns it.
struct Places {
  testing_support::TempDir dir;
  vault::DetectPlaces places;
  Places() {
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "config");
    places.home = dir / "home";
    places.config_dir = dir / "config";
  }
  void vault(const std::string& rel, const std::string& marker) { dir.write(rel + "/tavrin.json", marker); }
  std::vector<std::string> roots() const {
    std::vector<std::string> out;
    for (const auto& d : vault::tavrin_detect(places)) out.push_back(d.root);
    return out;
  }
};

TEST(ContractDetect, FindsEachContractVaultOnceInPlaceOrder) {
  Places p;
  p.vault("home/tavrin-vault", R"({"id":"qv_home","contract":"3.8"})");
  // One vault is now reachable in three ways: directly, through this link and through registry
  // entry "h". It must be reported once, under the path found first.
  fs::create_directory_symlink(p.dir / "home/tavrin-vault", p.dir / "knowledge-link");
  p.places.knowledge = p.dir / "knowledge-link";
  p.vault("inst-a", R"({"id":"qv_a"})");
  // The boolean true hides a demo vault, while the string "true" in the next marker does not, so
  // that vault is found.
  p.vault("inst-demo", R"({"id":"qv_demo","demo":true})");
  p.vault("inst-demo-text", R"({"id":"qv_demo2","demo":"true"})");
  // An id without the "qv_" prefix does not make a contract vault.
  p.vault("inst-plain", R"({"id":"xx_plain"})");
  auto instance = [&](const std::string& id, const fs::path& path) {
    return "{\"id\":\"" + id + "\",\"label\":\"l\",\"absPath\":\"" + path.string() +
           "\",\"role\":\"r\",\"perms\":\"chats+inbox\"}";
  };
  p.dir.write("config/tavrin-instances.json",
              "{\"version\":1,\"instances\":[" + instance("a", p.dir / "inst-a") + "," +
                  instance("d", p.dir / "inst-demo") + "," + instance("t", p.dir / "inst-demo-text") + "," +
                  instance("p", p.dir / "inst-plain") + "," + instance("m", p.dir / "missing") + "," +
                  instance("h", p.dir / "home/tavrin-vault") + "]}");

  auto found = vault::tavrin_detect(p.places);
  // What remains is home, "a" and "t". The link and "h" repeat home, "d" is a demo, "p" has a
  // foreign id and "m" does not exist.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].root, (p.dir / "home/tavrin-vault").string());  // the path built from HOME
  EXPECT_EQ(found[0].tavrin_id, "qv_home");
  EXPECT_EQ(found[0].contract, "3.8");
  EXPECT_EQ(found[0].label, "tavrin-vault");
  EXPECT_EQ(found[1].root, (p.dir / "inst-a").string());
  EXPECT_EQ(found[2].root, (p.dir / "inst-demo-text").string());
  EXPECT_EQ(found[1].kind, "tavrin");

  auto json = vault::to_json(found);
  EXPECT_TRUE(json.is_array());
  // The label is the folder name, not the "l" of the registry, and a marker without a contract
  // version gives null instead of an empty string.
  EXPECT_EQ(json[1].dump(), "{\"root\":\"" + (p.dir / "inst-a").string() +
                                "\",\"label\":\"inst-a\",\"kind\":\"tavrin\",\"tavrinId\":\"qv_a\",\"contract\":null,"
                                "\"hasUsersJson\":false,\"usersJson\":null}");
}

TEST(ContractDetect, PassesOverMalformedInstanceRegistries) {
  Places p;
  p.vault("inst", R"({"id":"qv_a"})");
  // The perms value "x" is no obstacle: the entry is found below once the registry as a whole is
  // well formed.
  std::string instances = "[{\"id\":\"a\",\"label\":\"l\",\"absPath\":\"" + (p.dir / "inst").string() +
                          "\",\"role\":\"r\",\"perms\":\"x\"}]";
  p.dir.write("config/tavrin-instances.json", "{\"instances\":" + instances + "}");
  EXPECT_TRUE(p.roots().empty());  // no "version"
  // A null activeId is accepted, and adding the version is what makes the entry count.
  p.dir.write("config/tavrin-instances.json", "{\"version\":1,\"instances\":" + instances + ",\"activeId\":null}");
  EXPECT_EQ(p.roots().size(), 1u);
  // A repeated key spoils the whole registry even when both values agree.
  p.dir.write("config/tavrin-instances.json", "{\"version\":1,\"version\":1,\"instances\":" + instances + "}");
  EXPECT_TRUE(p.roots().empty());
  p.dir.write("config/tavrin-instances.json", "not json");
  EXPECT_TRUE(p.roots().empty());
  // With no places set there is nothing to search, and the result is an empty list, not an error.
  EXPECT_TRUE(vault::tavrin_detect(vault::DetectPlaces{}).empty());
}

using testing_support::ScopedEnv;

TEST(ContractDetect, LooksInHomeTheKnowledgeVariableAndTheConfigurationFolder) {
  testing_support::TempDir dir;
  dir.write("home/tavrin-vault/tavrin.json", R"({"id":"qv_home"})");
  dir.write("knowledge/tavrin.json", R"({"id":"qv_k"})");
  dir.write("inst/tavrin.json", R"({"id":"qv_i"})");
  dir.write("home/.config/com.velkin.app/tavrin-instances.json",
            "{\"version\":1,\"instances\":[{\"id\":\"i\",\"label\":\"l\",\"absPath\":\"" + (dir / "inst").string() +
                "\",\"role\":\"r\",\"perms\":\"read-only\"}]}");
  ScopedEnv env;
  env.set("HOME", (dir / "home").string());
  // Without this variable the configuration folder is .config under HOME, where the registry was
  // written above. A value from the developer's machine would send the search elsewhere.
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("TAVRIN_KNOWLEDGE", (dir / "knowledge").string());

  std::vector<std::string> roots;
  for (const auto& d : vault::tavrin_detect()) roots.push_back(d.root);
  EXPECT_EQ(roots, (std::vector<std::string>{(dir / "home/tavrin-vault").string(), (dir / "knowledge").string(),
                                             (dir / "inst").string()}));

  // Removing HOME takes away both the home vault and the registry beneath it, and an empty
  // knowledge variable adds no place to search.
  env.set("HOME", std::nullopt);
  env.set("TAVRIN_KNOWLEDGE", "");
  EXPECT_TRUE(vault::tavrin_detect().empty());
}

}  // namespace
