// The provider table: names, the program search and the model-id shape.
#include "agents/provider_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;

TEST(ProviderTable, KnowsExactlyTheFourProvidersByTheirExactNames) {
  std::vector<std::string_view> names;
  for (const auto& spec : agents::provider_table()) names.push_back(spec.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"claude", "codex", "cursor", "antigravity"}));

  for (std::string_view name : names) EXPECT_TRUE(agents::check_provider(name)) << name;
  for (std::string_view bad : {"Claude", "CODEX", "claude ", "", "gemini", "cursor-agent"}) {
    auto checked = agents::check_provider(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error(), "unknown provider \"" + std::string(bad) + "\"");
    EXPECT_FALSE(agents::provider_spec(bad));
  }
  auto codex = agents::provider_spec("codex");
  ASSERT_TRUE(codex);
  EXPECT_EQ((*codex)->allowlist.front(), "gpt-6-sol");
  EXPECT_EQ((*codex)->allowlist.size(), 8u);
}

TEST(ProviderTable, ModelIdShape) {
  std::string ninety_six(96, 'a');
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {"opus", true},
      {"opus[1m]", true},
      {"claude-fable-5-1[1m]", true},
      {"gpt-5.3-codex-spark", true},
      {"a_b.c-d", true},
      {"9lives", true},
      {ninety_six, true},
      {ninety_six + "[1m]", true},
      {ninety_six + "a", false},
      {"[1m]", false},
      {"", false},
      {"-opus", false},
      {".opus", false},
      {"op!us", false},
      {"op us", false},
      {"opus[1m][1m]", false},
      {"caf\xc3\xa9", false},
      {"OPUS", true},
  };
  for (const Case& c : cases) EXPECT_EQ(agents::model_id_is_valid(c.id), c.valid) << c.id;
}

// A machine on which exactly `present` are regular files.
agents::ProgramSearchEnv machine(std::optional<std::string> home, std::set<std::string> present) {
  agents::ProgramSearchEnv env;
  env.home = std::move(home);
  env.app_dir = fs::path("/data/app");
  env.is_regular_file = [present = std::move(present)](const fs::path& path) {
    return present.count(path.string()) != 0;
  };
  return env;
}

const agents::ProviderSpec& spec_of(std::string_view name) { return **agents::provider_spec(name); }

TEST(ProgramSearch, FollowsTheTableOrderAndHome) {
  auto both = machine("/home/u", {"/opt/homebrew/bin/codex", "/home/u/.local/bin/codex"});
  EXPECT_EQ(agents::find_program(spec_of("codex"), both), fs::path("/opt/homebrew/bin/codex"));

  auto claude_everywhere = machine("/home/u", {"/home/u/.local/bin/claude", "/usr/local/bin/claude"});
  EXPECT_EQ(agents::find_program(spec_of("claude"), claude_everywhere), fs::path("/home/u/.local/bin/claude"));

  // Without HOME only the absolute homes are searched.
  auto homeless = machine(std::nullopt, {"/home/u/.local/bin/claude"});
  EXPECT_EQ(agents::find_program(spec_of("claude"), homeless), std::nullopt);
  auto homeless_brew = machine(std::nullopt, {"/usr/local/bin/claude"});
  EXPECT_EQ(agents::find_program(spec_of("claude"), homeless_brew), fs::path("/usr/local/bin/claude"));

  auto cursor = machine("/home/u", {"/home/u/.local/bin/cursor-agent", "/usr/local/bin/agent"});
  EXPECT_EQ(agents::find_program(spec_of("cursor"), cursor), fs::path("/home/u/.local/bin/cursor-agent"));

  auto server = machine("/home/u", {"/data/app/antigravity-acp/current/agy_acp_server.par"});
  EXPECT_EQ(agents::find_program(spec_of("antigravity"), server),
            fs::path("/data/app/antigravity-acp/current/agy_acp_server.par"));
  EXPECT_EQ(agents::find_program(spec_of("codex"), machine("/home/u", {})), std::nullopt);
}

}  // namespace
