// The headless verbs through the velkin executable, with a private HOME and
// configuration folder: what scripts see on each stream.
#include <gtest/gtest.h>

#include "base/json.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ChildResult;

class CliBinary : public ::testing::Test {
 protected:
  ChildResult run(const std::vector<std::string>& args, std::vector<std::string> extra_env = {},
                  const std::string& input = {}) {
    std::vector<std::string> env{"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return testing_support::run_child(VELKIN_BIN, args, env, input);
  }
  static std::string error_line(const std::string& sentence) {
    return base::Json{{"error", sentence}, {"ok", false}}.dump() + "\n";
  }
  testing_support::TempDir home_;
};

TEST_F(CliBinary, RootsFromTheRegistryInTheConfigurationFolder) {
  std::filesystem::path vault = home_ / "Vault";
  home_.write("Vault/tavrin.json", "{}");
  home_.write("config/com.velkin.app/corpus.json",
              R"({"version":1,"corpus":{"absPath":")" + vault.string() +
                  R"("},"folders":[{"id":"f","label":"Papers","absPath":"/nowhere"}]})");
  ChildResult roots = run({"roots"});
  EXPECT_EQ(roots.exit_status, 0) << roots.err;
  EXPECT_EQ(roots.err, "");
  EXPECT_EQ(roots.out,
            "{\n"
            "  \"roots\": [\n"
            "    {\n"
            "      \"id\": \"default\",\n"
            "      \"isDefault\": true,\n"
            "      \"isTavrin\": true,\n"
            "      \"label\": \"Notes\",\n"
            "      \"readOnly\": false\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"f\",\n"
            "      \"isDefault\": false,\n"
            "      \"isTavrin\": false,\n"
            "      \"label\": \"Papers\",\n"
            "      \"readOnly\": false\n"
            "    }\n"
            "  ]\n"
            "}\n");
  ChildResult status = run({"status"});
  EXPECT_EQ(status.exit_status, 0);
  EXPECT_EQ(status.out, roots.out);
}

TEST_F(CliBinary, CorpusRootFromTheEnvironment) {
  ChildResult result = run({"roots"}, {"VELKIN_CORPUS_ROOT=" + home_.path().string()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  base::Json parsed = base::Json::parse(result.out);
  ASSERT_EQ(parsed["roots"].size(), 1u);
  EXPECT_EQ(parsed["roots"][0]["id"], "default");
  EXPECT_EQ(parsed["roots"][0]["isTavrin"], false);

  ChildResult blank = run({"roots"}, {"VELKIN_CORPUS_ROOT=  "});
  EXPECT_EQ(blank.exit_status, 1);
  EXPECT_EQ(blank.err, error_line("VELKIN_CORPUS_ROOT is empty"));
  EXPECT_EQ(blank.out, "");

  // A value that is not UTF-8 counts as unset: the missing registry decides.
  ChildResult bad = run({"roots"}, {"VELKIN_CORPUS_ROOT=\xff"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.err, error_line("Velkin corpus config is missing or invalid: " +
                                (home_ / "config/com.velkin.app/corpus.json").string()));
}

TEST_F(CliBinary, NoHomeAtAll) {
  ChildResult result = testing_support::run_child(VELKIN_BIN, {"roots"}, {});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, error_line("HOME is unavailable"));
}

TEST_F(CliBinary, ArgumentRulesReachTheProcess) {
  std::vector<std::string> env{"VELKIN_CORPUS_ROOT=" + home_.path().string()};
  // First occurrence wins: the bad limit decides.
  EXPECT_EQ(run({"notes", "list", "--limit", "5x", "--limit", "7"}, env).err,
            error_line("--limit must be an integer"));
  // --limit as the last element counts as absent: the listing itself runs.
  ChildResult listed = run({"notes", "list", "--limit"}, env);
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  // A positional that begins with "-" counts as missing.
  EXPECT_EQ(run({"notes", "read", "-01J"}, env).err, error_line("notes read needs an id"));
  EXPECT_EQ(run({"notes", "--help"}, env).err, error_line("unknown notes command: --help"));
}

TEST_F(CliBinary, StandardInputMustBeUtf8) {
  ChildResult result = run({"notes", "update", "ID", "--stdin", "--revision", "r"}, {}, "bad \xff input");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, error_line("stream did not contain valid UTF-8"));

  // Valid text gets past the input and on to the vault, here one without a note ID.
  ChildResult good =
      run({"notes", "update", "ID", "--stdin", "--revision", "r"}, {"VELKIN_CORPUS_ROOT=" + home_.path().string()},
          "fine text");
  EXPECT_EQ(good.err, error_line("note not found: ID"));
}

}  // namespace
