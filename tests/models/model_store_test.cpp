// The local model store: name and repository rules, completeness, the
// registry's reading, appending and writing, containment, and the MLX unit's
// TAVRIN_MLX_MODEL assignment.
#include "base/json.h"
#include "models/model_store.h"

#include <gtest/gtest.h>

#include "models/mlx_unit.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Runs the store's functions on plain strings and on folder trees built in a TempDir. Name,
// repository and unit-file rules are tested on text alone. The registry tests share a fixture that
// points HOME at a temporary folder, so what they write there is what the models functions read.
// Refusals are compared by their error text, so rewording a message in the store breaks these
// tests.
TEST(ModelStoreNames, ModelNamesAndRepositoryIds) {
  // One letter is enough and 96 characters still pass; 97 are refused below.
  for (const std::string& name : std::vector<std::string>{"gemma-3-12b-it-qat-4bit", "a", "q.4", std::string(96, 'x')}) {
    EXPECT_TRUE(models::valid_name(name)) << name;
  }
  // A dot is fine inside a name, as in q.4, but "." and ".." would act as path components and are
  // refused.
  for (const std::string& name :
       std::vector<std::string>{"Gemma", "a_b", "a/b", "a b", "..", ".", "", std::string(97, 'x')}) {
    auto refused = models::valid_name(name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "unsafe model name: " + name);
  }
  for (const char* repo : {"mlx-community/gemma-3-12b-it-qat-4bit", "A_b.c/D-e_9"}) {
    EXPECT_TRUE(models::valid_repo(repo)) << repo;
  }
  // A repository id needs exactly one slash, text on both sides of it, and neither side may be "."
  // or "..".
  for (std::string repo : std::vector<std::string>{"nobody", "a/b/c", "/b", "a/", "a/..", "../b", "a/b c", "a/./"}) {
    auto refused = models::valid_repo(repo);
    ASSERT_FALSE(refused) << repo;
    EXPECT_EQ(refused.error(), "not a Hugging Face repo id (owner/name): " + repo);
  }
}

// A folder is complete when config.json and a weights file both lie directly in it, so weights one
// level down in nested/sub don't count.
TEST(ModelStoreFolders, CompletenessLooksAtDirectEntriesOnly) {
  TempDir dir;
  dir.write("ok/config.json", "{}");
  dir.write("ok/model.safetensors", "w");
  dir.write("no-config/model.gguf", "w");
  dir.write("dot-only/config.json", "{}");
  // A name that is nothing but .npz isn't a weights file; std::filesystem sees no extension in it.
  dir.write("dot-only/.npz", "w");
  dir.write("nested/config.json", "{}");
  dir.write("nested/sub/model.safetensors", "w");
  dir.write("linked/model.npz", "w");
  // A config.json that is a symlink to a file counts as present.
  fs::create_symlink(dir / "ok/config.json", dir / "linked/config.json");
  EXPECT_TRUE(models::looks_complete(dir / "ok"));
  EXPECT_TRUE(models::looks_complete(dir / "linked"));
  EXPECT_FALSE(models::looks_complete(dir / "no-config"));
  EXPECT_FALSE(models::looks_complete(dir / "dot-only"));
  EXPECT_FALSE(models::looks_complete(dir / "nested"));
  EXPECT_FALSE(models::looks_complete(dir / "missing"));

  dir.write("sized/a", std::string(10, 'a'));
  dir.write("sized/sub/b", std::string(5, 'b'));
  fs::create_symlink("/usr", dir / "sized/link");  // counted as itself, not followed
  // The files give 10 + 5 = 15 bytes, and the link adds the length of its target text, 4 for
  // "/usr".
  EXPECT_EQ(models::dir_size(dir / "sized"), 15u + fs::read_symlink(dir / "sized/link").string().size());
  // The second argument is the size handed back when the folder doesn't exist.
  EXPECT_EQ(models::dir_size(dir / "missing", 7), 7u);
}

TEST(ModelStoreFolders, ResolveInStoreKeepsToFoldersBelowTheModelsFolder) {
  TempDir dir;
  fs::create_directories(dir / "models/a");
  fs::create_directories(dir / "outside");
  dir.write("models/file", "x");
  // By its spelling this link is inside models, but it resolves to outside, so containment has to
  // be judged on the resolved path.
  fs::create_symlink(dir / "outside", dir / "models/escape");
  auto ok = models::resolve_in_store(dir / "models", dir / "models/a");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, fs::canonical(dir / "models/a"));
  const char* inside_only = "that path isn't inside the local models store";
  EXPECT_EQ(models::resolve_in_store(dir / "models", dir / "models/escape").error(), inside_only);
  EXPECT_EQ(models::resolve_in_store(dir / "models", dir / "models/../outside").error(), inside_only);
  // The models folder itself is refused too, as is a plain file in it: only a folder below it can
  // be a model.
  EXPECT_EQ(models::resolve_in_store(dir / "models", dir / "models").error(), inside_only);
  EXPECT_EQ(models::resolve_in_store(dir / "models", dir / "models/file").error(), inside_only);
  EXPECT_EQ(models::resolve_in_store(dir / "models", dir / "models/none").error(), "no such model on disk");
}

// home_ is declared before env_, so env_ is destroyed first, while the folder still exists. Both
// are ready when the constructor body sets HOME.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() { env_.set("HOME", home_.path().string()); }
  void write_registry(std::string_view text) { home_.write(".tavrin/ai/registry.json", text); }
  std::string registry_text() { return home_.read(".tavrin/ai/registry.json"); }

  TempDir home_;
  testing_support::ScopedEnv env_;
};

TEST_F(RegistryTest, ReadingFailuresAndFootprints) {
  // Nothing has been written yet, so this read fails on the missing file. Only the start of the
  // message is compared.
  EXPECT_TRUE(models::read_registry().error().starts_with("can't read the tavrin-ai registry: "));
  write_registry("{oops");
  EXPECT_TRUE(models::read_registry().error().starts_with("the registry isn't valid JSON: "));

  // The entry 7 is passed over, and of two entries with the id "a" the first wins, giving 8192 and
  // not 1. A decimal 8192.0, a zero, a negative or an absent approxMB all mean no footprint.
  write_registry(R"({"models": [7, {"id": "a", "approxMB": 8192}, {"id": "a", "approxMB": 1},
      {"id": "dec", "approxMB": 8192.0}, {"id": "zero", "approxMB": 0}, {"id": "neg", "approxMB": -5},
      {"id": "none"}]})");
  EXPECT_EQ(models::model_footprint_mb("a"), 8192u);
  for (const char* id : {"dec", "zero", "neg", "none", "missing"}) {
    EXPECT_FALSE(models::model_footprint_mb(id)) << id;
  }

  testing_support::ScopedEnv no_home;
  no_home.set("HOME", std::nullopt);
  EXPECT_EQ(models::ai_root().error(), "no HOME");
  EXPECT_FALSE(models::model_footprint_mb("a"));
}

TEST_F(RegistryTest, AppendKeepsUnknownKeysAndWritesSortedWithoutFinalNewline) {
  write_registry(R"({"zeta": {"keep": true}, "providers": {"mlx": {}}, "updated": "2020-01-01",
      "models": [{"id": "old", "extra": [1, 2]}]})");
  ASSERT_TRUE(models::append_model("new", "owner/name", "/p/new", 1234, true));
  std::string text = registry_text();
  EXPECT_NE(text.back(), '\n');
  auto json = base::Json::parse(text);
  EXPECT_EQ(json["zeta"], base::Json::parse(R"({"keep": true})"));
  EXPECT_EQ(json["models"][0], base::Json::parse(R"({"id": "old", "extra": [1, 2]})"));
  // The new entry goes after the existing ones. The caller gives id, repository, path, size and
  // the vision flag; the repository is stored with "hf:" in front.
  EXPECT_EQ(json["models"][1], base::Json::parse(R"({"id": "new", "kind": "llm-chat", "provider": "mlx",
      "store": "shared", "vision": true, "path": "/p/new", "approxMB": 1234, "apps": ["velkin"],
      "source": "hf:owner/name"})"));
  // The date depends on the day of the run, so only the change is checked here; ModelStoreStamp
  // checks the exact text.
  EXPECT_NE(json["updated"], "2020-01-01");
  EXPECT_EQ(text, json.dump(2));  // two spaces, keys ascending
  EXPECT_LT(text.find("\"models\""), text.find("\"providers\""));

  // An id already listed: the file is left exactly as it was.
  ASSERT_TRUE(models::append_model("old", "o/n", "/p/old", 1, false));
  EXPECT_EQ(registry_text(), text);

  // An object under "models" is not taken for an empty list.
  write_registry(R"({"models": {}})");
  EXPECT_EQ(models::append_model("x", "o/n", "/p", 1, false).error(), "registry has no models array");
}

TEST(ModelStoreStamp, UpdatedIsTheUtcDateWhileTheYearHasFourDigits) {
  base::Json registry = base::Json::object();
  // At 23:00 UTC, zones east of UTC are already on 6 March, so a local date would show up here.
  models::stamp_updated(registry, std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + std::chrono::hours(23));
  EXPECT_EQ(registry["updated"], "2026-03-05");
  base::Json far = {{"updated", "kept"}};
  models::stamp_updated(far, std::chrono::sys_days{std::chrono::year{10000} / 1 / 1});
  EXPECT_EQ(far["updated"], "kept");
}

TEST(MlxUnit, ReadsAndRewritesTheModelAssignment) {
  const std::string unit =
      "[Unit]\nDescription=MLX\n\n[Service]\nExecStart=/opt/mlx serve\n"
      "Environment=\"TAVRIN_MLX_MODEL=/home/u/.tavrin/ai/models/old\" PORT=11435\r\nRestart=always\n";
  EXPECT_EQ(models::unit_model(unit), "/home/u/.tavrin/ai/models/old");
  // The later assignment wins, and single quotes keep the space in its value.
  EXPECT_EQ(models::unit_model("[Service]\nEnvironment=TAVRIN_MLX_MODEL=/a\nEnvironment='TAVRIN_MLX_MODEL=/b c'\n"),
            "/b c");
  EXPECT_FALSE(models::unit_model("[Service]\nEnvironment=TAVRIN_MLX_MODEL=\n"));
  EXPECT_FALSE(models::unit_model("[Service]\nExecStart=/x\n"));

  // A percent sign starts a specifier in a systemd unit, so it is written doubled and read back
  // single. The other assignment on the line survives, now quoted, and so does the line's \r\n
  // ending.
  auto edited = models::with_unit_model(unit, "/m/new 50%");
  ASSERT_TRUE(edited);
  EXPECT_EQ(*edited,
            "[Unit]\nDescription=MLX\n\n[Service]\nExecStart=/opt/mlx serve\n"
            "Environment=\"TAVRIN_MLX_MODEL=/m/new 50%%\" \"PORT=11435\"\r\nRestart=always\n");
  EXPECT_EQ(models::unit_model(*edited), "/m/new 50%");

  // Without an existing assignment, a new Environment line goes right below the [Service] header.
  auto added = models::with_unit_model("[Service]\nExecStart=/x\n", "/m/q\"uote");
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, "[Service]\nEnvironment=\"TAVRIN_MLX_MODEL=/m/q\\\"uote\"\nExecStart=/x\n");
  EXPECT_EQ(models::unit_model(*added), "/m/q\"uote");

  EXPECT_FALSE(models::with_unit_model("[Unit]\n", "/m"));
  // A line break in the path would begin a new directive in the unit, so the edit is refused.
  EXPECT_FALSE(models::with_unit_model(unit, "/m\nExecStart=/evil"));
}

}  // namespace
