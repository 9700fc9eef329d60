#include "workspace/headless_config.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using workspace::HeadlessEnvironment;

constexpr const char* kRegistry = R"({
  "version": 1,
  "corpus": {"absPath": "/vaults/main"},
  "brains": [
    {"id": "team", "label": "Team", "absPath": "/vaults/team", "perms": "read-only"},
    {"id": "lab", "label": "Lab", "absPath": "/vaults/lab", "perms": "chats+inbox"}
  ],
  "folders": [{"id": "papers", "label": "Papers", "absPath": "/data/papers"}]
})";

class HeadlessConfig : public ::testing::Test {
 protected:
  HeadlessEnvironment env_with_config_dir() {
    HeadlessEnvironment env;
    env.config_dir = dir_ / "config";
    return env;
  }
  testing_support::TempDir dir_;
};

TEST_F(HeadlessConfig, CorpusRootNamesTheOnlyRootWhateverTheRegistryHolds) {
  dir_.write("config/corpus.json", kRegistry);
  HeadlessEnvironment env = env_with_config_dir();
  env.corpus_root = " /some/vault ";  // taken exactly as set
  auto roots = workspace::load_headless_config(env);
  ASSERT_TRUE(roots) << roots.error();
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ((*roots)[0].id, "default");
  EXPECT_EQ((*roots)[0].label, "Notes");
  EXPECT_EQ((*roots)[0].path, " /some/vault ");
  EXPECT_FALSE((*roots)[0].read_only);
  EXPECT_TRUE((*roots)[0].is_default);
}

TEST_F(HeadlessConfig, BlankCorpusRootFailsEvenBesideAValidRegistry) {
  dir_.write("config/corpus.json", kRegistry);
  for (const char* blank : {"", "   ", "\t\n", "\u3000"}) {
    HeadlessEnvironment env = env_with_config_dir();
    env.corpus_root = blank;
    auto roots = workspace::load_headless_config(env);
    ASSERT_FALSE(roots);
    EXPECT_EQ(roots.error(), "VELKIN_CORPUS_ROOT is empty");
  }
}

TEST_F(HeadlessConfig, RegistryRootsComeInOrder) {
  dir_.write("config/corpus.json", kRegistry);
  auto roots = workspace::load_headless_config(env_with_config_dir());
  ASSERT_TRUE(roots) << roots.error();
  ASSERT_EQ(roots->size(), 4u);
  const auto& r = *roots;
  EXPECT_EQ(r[0].id, "default");
  EXPECT_EQ(r[0].path, "/vaults/main");
  EXPECT_TRUE(r[0].is_default);
  EXPECT_EQ(r[1].id, "team");
  EXPECT_EQ(r[1].label, "Team");
  EXPECT_TRUE(r[1].read_only);
  EXPECT_EQ(r[2].id, "lab");
  EXPECT_FALSE(r[2].read_only);
  EXPECT_EQ(r[3].id, "papers");
  EXPECT_EQ(r[3].path, "/data/papers");
  EXPECT_FALSE(r[3].read_only);
  for (std::size_t i = 1; i < r.size(); ++i) EXPECT_FALSE(r[i].is_default);
}

TEST_F(HeadlessConfig, BackupCopyStandsInForAnInvalidRegistry) {
  dir_.write("config/corpus.json", "{ torn");
  dir_.write("config/corpus.json.bak", kRegistry);
  auto roots = workspace::load_headless_config(env_with_config_dir());
  ASSERT_TRUE(roots) << roots.error();
  EXPECT_EQ(roots->size(), 4u);

  dir_.write("config/corpus.json.bak", R"({"version": 1})");
  roots = workspace::load_headless_config(env_with_config_dir());
  ASSERT_FALSE(roots);
  EXPECT_EQ(roots.error(), "Velkin corpus config is missing or invalid: " + (dir_ / "config/corpus.json").string());
}

TEST_F(HeadlessConfig, ExplicitRegistryPathAndItsBackup) {
  HeadlessEnvironment env;  // no configuration folder at all
  env.corpus_config = (dir_ / "reg.txt").string();
  dir_.write("reg.json.bak", kRegistry);
  auto roots = workspace::load_headless_config(env);
  ASSERT_TRUE(roots) << roots.error();
  EXPECT_EQ(roots->size(), 4u);

  env.corpus_config = (dir_ / "missing.json").string();
  roots = workspace::load_headless_config(env);
  ASSERT_FALSE(roots);
  EXPECT_EQ(roots.error(), "Velkin corpus config is missing or invalid: " + *env.corpus_config);
}

TEST_F(HeadlessConfig, NoHomeAndNoRegistryPath) {
  auto roots = workspace::load_headless_config(HeadlessEnvironment{});
  ASSERT_FALSE(roots);
  EXPECT_EQ(roots.error(), "HOME is unavailable");
}

TEST_F(HeadlessConfig, UnknownRootId) {
  std::vector<workspace::HeadlessRoot> roots(2);
  roots[0].id = "default";
  roots[1].id = "team";
  EXPECT_EQ(workspace::find_root(roots, "team")->id, "team");
  auto missing = workspace::find_root(roots, "Team");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "unknown Velkin root: Team");
}

TEST_F(HeadlessConfig, RootsListingTellsContractVaultsByTheirFile) {
  dir_.write("main/tavrin.json", "not even JSON");  // any regular file counts
  std::filesystem::create_directories(dir_ / "team/tavrin.json");  // a folder does not
  std::string registry = std::string(R"({"version":1,"corpus":{"absPath":")") + (dir_ / "main").string() +
                         R"("},"brains":[{"id":"team","label":"Team","absPath":")" + (dir_ / "team").string() +
                         R"(","perms":"read-only"}]})";
  dir_.write("config/corpus.json", registry);
  auto listed = workspace::list_roots(env_with_config_dir());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_TRUE((*listed)[0].is_tavrin);
  EXPECT_FALSE((*listed)[1].is_tavrin);
  EXPECT_EQ(workspace::to_json((*listed)[0]).dump(),
            R"({"id":"default","isDefault":true,"isTavrin":true,"label":"Notes","readOnly":false})");
  EXPECT_EQ(workspace::to_json((*listed)[1]).dump(),
            R"({"id":"team","isDefault":false,"isTavrin":false,"label":"Team","readOnly":true})");
}

}  // namespace
