// One-shot runs through the fake agent programs: the exact arguments and
// input each program gets, the refusals that start nothing, what each output
// shape answers, the deadline and cancel, and the image staging folder.
#include "agents/one_shot_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <map>
#include <thread>

#include "agents/discovered_model.h"
#include "agents/provider_table.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/unicode.h"
#include "support/fake_agent_kit.h"
#include "support/process_gone.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::FakeAgentKit;

const std::string kPrivateKeyPrompt = "please keep\n-----BEGIN RSA PRIVATE KEY-----\nMIIB\n";

// A model catalogue with fixed records and no programs behind it.
class OneShotFakeCatalogue final : public agents::catalog::ModelCatalogue {
 public:
  std::map<std::string, std::vector<agents::catalog::DiscoveredModel>> lists;
  int discoveries = 0;

  std::optional<agents::catalog::DiscoveredModel> cached_model(std::string_view provider,
                                                               std::string_view model_id) override {
    auto it = lists.find(std::string(provider));
    if (it == lists.end()) return std::nullopt;
    for (const auto& m : it->second)
      if (m.id == model_id) return m;
    return std::nullopt;
  }
  base::Result<std::vector<agents::catalog::DiscoveredModel>> discover(std::string_view provider, bool) override {
    ++discoveries;
    auto it = lists.find(std::string(provider));
    if (it == lists.end()) return base::fail("no models");
    return it->second;
  }
};

// What the fake ACP client was handed.
struct OneShotAcpCall {
  std::string request_id;
  agents::acp::AcpLane lane;
  std::string prompt;
  std::chrono::nanoseconds timeout{};
};

class OneShotRunTest : public ::testing::Test {
 protected:
  OneShotRunTest() : kit_(home_.path()) {
    claude_ = kit_.install(".local/bin/claude");
    codex_ = kit_.install(".local/bin/codex");
    cursor_ = kit_.install(".local/bin/agent");
    antigravity_ = kit_.install("agy/current/agy_acp_server.par");
    scratch_ = home_.path() / "tmp";
    std::filesystem::create_directories(scratch_);
    ::chmod(scratch_.c_str(), 0700);
    services_.catalogue = &catalogue_;
    services_.scratch_base = scratch_;
    services_.find_program = [this](const agents::ProviderSpec& spec) -> std::optional<std::filesystem::path> {
      if (missing_) return std::nullopt;
      if (spec.name == "claude") return claude_;
      if (spec.name == "codex") return codex_;
      if (spec.name == "cursor") return cursor_;
      return antigravity_;
    };
    services_.run_acp = [this](const agents::RunningChildrenHandle&, const std::string& id,
                               agents::acp::AcpLane lane, const std::string& prompt,
                               std::chrono::nanoseconds timeout) -> base::Result<std::string> {
      acp_calls_.push_back({id, std::move(lane), prompt, timeout});
      return std::string("acp answer");
    };
    services_.antigravity_environment =
        [](const std::filesystem::path& server) -> base::Result<agents::LaneEnvironment> {
      return agents::LaneEnvironment{{{"GEMINI_HOME", "/profile"}, {"ANTIGRAVITY_HARNESS_PATH", server.string()}},
                                       {"GOOGLE_CLOUD_PROJECT"}};
    };
  }

  base::Result<std::string> run(std::string_view provider_name, const std::string& model, const std::string& prompt,
                                std::optional<std::string> effort = std::nullopt,
                                std::optional<std::string> tier = std::nullopt,
                                std::chrono::nanoseconds timeout = 60s) {
    return agents::run_connected(running_, "req", provider_name, model, prompt, timeout, effort, tier, nullptr,
                                   services_);
  }

  base::Result<std::string> complete(std::string_view provider_name, const std::string& model,
                                     const std::string& prompt, std::vector<std::string> images = {},
                                     std::optional<std::uint64_t> timeout_ms = std::nullopt) {
    return agents::complete_connected(running_, "req", provider_name, model, prompt, timeout_ms, std::nullopt,
                                        std::nullopt, images, services_);
  }

  std::vector<std::filesystem::path> scratch_entries() const {
    std::vector<std::filesystem::path> entries;
    for (const auto& e : std::filesystem::directory_iterator(scratch_)) entries.push_back(e.path());
    return entries;
  }

  testing_support::TempDir home_;
  FakeAgentKit kit_;
  std::filesystem::path claude_, codex_, cursor_, antigravity_, scratch_;
  OneShotFakeCatalogue catalogue_;
  agents::OneShotServices services_;
  agents::RunningChildrenHandle running_ = std::make_shared<agents::RunningChildren>();
  std::vector<OneShotAcpCall> acp_calls_;
  bool missing_ = false;
};

TEST_F(OneShotRunTest, ClaudeGetsExactArgumentsAndThePromptOnStandardInput) {
  FakeAgentKit::set_behaviour(claude_, {{"claude_result", "  answer to: {stdin}  "}});
  auto answer = run("claude", "default", "What is 2+2?");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "answer to: What is 2+2?");
  auto calls = FakeAgentKit::calls(claude_);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"-p", "--safe-mode", "--tools", "", "--output-format", "json",
                                    "--no-session-persistence"}));
  EXPECT_EQ(calls[0]["stdin"], "What is 2+2?");

  ASSERT_TRUE(run("claude", "sonnet", "q", "high"));
  EXPECT_EQ(FakeAgentKit::calls(claude_)[1]["argv"],
            json({"-p", "--safe-mode", "--tools", "", "--model", "sonnet", "--output-format", "json",
                  "--no-session-persistence", "--effort", "high"}));
}

TEST_F(OneShotRunTest, CodexGetsExactArgumentsInAnOwnerOnlyScratchFolder) {
  FakeAgentKit::set_behaviour(codex_, {{"codex_message", "codex says {stdin}"}});
  auto answer = run("codex", "gpt-6-sol", "hi", "ultra", "fast");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "codex says hi");
  std::string scratch = (scratch_ / "velkin-codex").string();
  auto calls = FakeAgentKit::calls(codex_);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"],
            json({"exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral", "--color",
                  "never", "--cd", scratch, "-c", "features.shell_tool=false", "--model", "gpt-6-sol", "-c",
                  "model_reasoning_effort=\"ultra\"", "-c", "service_tier=\"fast\"", "-"}));
  EXPECT_EQ(calls[0]["stdin"], "hi");
  struct stat info{};
  ASSERT_EQ(::stat(scratch.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // "standard" is accepted where the fast tier is, and adds nothing.
  ASSERT_TRUE(run("codex", "gpt-6-sol", "hi", std::nullopt, "standard"));
  EXPECT_EQ(FakeAgentKit::calls(codex_)[1]["argv"],
            json({"exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral", "--color",
                  "never", "--cd", scratch, "-c", "features.shell_tool=false", "--model", "gpt-6-sol", "-"}));
}

TEST_F(OneShotRunTest, CodexGetsEachStagedImageBeforeTheInputMarkAndThePromptUnchanged) {
  FakeAgentKit::set_behaviour(codex_, {{"codex_message", "two pictures"}});
  auto answer = complete("codex", "gpt-5.5", "compare", {base::base64_encode("one"), base::base64_encode("two")});
  ASSERT_TRUE(answer) << answer.error();
  auto calls = FakeAgentKit::calls(codex_);
  ASSERT_EQ(calls.size(), 1u);
  const json& argv = calls[0]["argv"];
  ASSERT_EQ(argv.size(), 19u);
  EXPECT_EQ(argv[13], "gpt-5.5");
  EXPECT_EQ(argv[14], "-i");
  EXPECT_TRUE(argv[15].get<std::string>().ends_with("/image-1.png"));
  EXPECT_EQ(argv[16], "-i");
  EXPECT_TRUE(argv[17].get<std::string>().ends_with("/image-2.png"));
  EXPECT_EQ(argv[18], "-");
  EXPECT_EQ(calls[0]["stdin"], "compare");
  // The scratch folder stays for the next run; the staging folder is gone.
  EXPECT_EQ(scratch_entries(), std::vector<std::filesystem::path>{scratch_ / "velkin-codex"});
}

TEST_F(OneShotRunTest, RefusalsStartNothing) {
  struct Refusal {
    const char* provider;
    const char* model;
    std::string prompt;
    std::optional<std::string> effort;
    std::optional<std::string> tier;
    std::string sentence;
  };
  const Refusal refusals[] = {
      {"Claude", "default", "hi", {}, {}, "unknown provider \"Claude\""},
      {"claude", "not-a-model-anywhere", kPrivateKeyPrompt, {}, {}, std::string(agents::kSecretShapedPrompt)},
      {"claude", "gpt-6-sol", "hi", {}, {}, "model \"gpt-6-sol\" isn't in the claude allowlist"},
      {"claude", "default", "hi", {}, "fast", "service tier \"fast\" isn't supported by claude"},
      {"claude", "haiku", "hi", "low", {}, "reasoning effort \"low\" isn't allowed for claude model \"haiku\""},
      {"codex", "gpt-5.5", "hi", {}, "standard", "service tier \"standard\" isn't allowed for codex model \"gpt-5.5\""},
      {"codex", "gpt-6-sol", "hi", {}, "slow", "service tier \"slow\" isn't allowed for codex model \"gpt-6-sol\""},
      {"codex", "gpt-5.5", "hi", "max", {}, "reasoning effort \"max\" isn't allowed for codex model \"gpt-5.5\""},
      {"codex", "gpt-6-luna", "hi", "minimal", {},
       "reasoning effort \"minimal\" isn't allowed for codex model \"gpt-6-luna\""},
      {"cursor", "cursor-auto", "hi", "low", {}, "reasoning effort \"low\" isn't supported by cursor auto"},
      {"cursor", "cursor-auto", "hi", {}, "fast", "service tier \"fast\" isn't supported by cursor auto"},
      {"antigravity", "gemini-3.8-flash-high", "hi", "low", {}, "reasoning effort \"low\" isn't supported by antigravity"},
      {"antigravity", "gemini-3.8-flash-high", "hi", {}, "fast", "service tier \"fast\" isn't supported by antigravity"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.sentence);
    auto answer = run(r.provider, r.model, r.prompt, r.effort, r.tier);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), r.sentence);
  }
  missing_ = true;
  auto absent = run("codex", "gpt-5.5", "hi");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "codex isn't installed (checked its usual homes)");

  EXPECT_TRUE(FakeAgentKit::calls(claude_).empty());
  EXPECT_TRUE(FakeAgentKit::calls(codex_).empty());
  EXPECT_TRUE(acp_calls_.empty());
  EXPECT_FALSE(running_->find("req"));
}

TEST_F(OneShotRunTest, SecretShapedPromptIsRefusedBeforeImagesAreStaged) {
  auto answer = complete("claude", "default", kPrivateKeyPrompt, {base::base64_encode("png")});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), agents::kSecretShapedPrompt);
  EXPECT_TRUE(scratch_entries().empty());
  EXPECT_TRUE(FakeAgentKit::calls(claude_).empty());
}

TEST_F(OneShotRunTest, DiscoveredModelsPassAndTheirRecordDecidesEffortAndTier) {
  catalogue_.lists["codex"] = {{.id = "gpt-7-nova", .label = "Nova", .efforts = {"minimal"}, .fast_tier = false}};
  FakeAgentKit::set_behaviour(codex_, {{"codex_message", "ok"}});
  EXPECT_TRUE(run("codex", "gpt-7-nova", "hi", "minimal"));
  auto refused = run("codex", "gpt-7-nova", "hi", std::nullopt, "fast");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "service tier \"fast\" isn't allowed for codex model \"gpt-7-nova\"");
  // Another provider's allowlisted model never counts, whatever a list says.
  catalogue_.lists["claude"] = {{.id = "gpt-6-sol", .label = "x", .efforts = {}}};
  EXPECT_FALSE(run("claude", "gpt-6-sol", "hi"));
}

TEST_F(OneShotRunTest, ParseFailuresCarryTheErrorTailOnlyWhenTheProgramFailed) {
  FakeAgentKit::set_behaviour(claude_, {{"stdout", "not json\n"}, {"stderr", "first problem\nsecond problem\n"},
                                        {"exit", 2}});
  auto failed = run("claude", "default", "hi");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "claude returned no parsable result — first problem · second problem");

  FakeAgentKit::set_behaviour(claude_, {{"stdout", "not json\n"}, {"stderr", "first problem\n"}, {"exit", 0}});
  auto clean = run("claude", "default", "hi");
  ASSERT_FALSE(clean);
  EXPECT_EQ(clean.error(), "claude returned no parsable result");

  // A parsed answer stands whatever the exit status.
  FakeAgentKit::set_behaviour(claude_, {{"claude_result", "fine"}, {"exit", 1}});
  EXPECT_EQ(run("claude", "default", "hi").value_or(""), "fine");

  FakeAgentKit::set_behaviour(codex_, {{"stdout", "{\"type\":\"turn.failed\",\"error\":{\"message\":\"quota hit\"}}\n"},
                                       {"exit", 1}});
  auto turn = run("codex", "gpt-5.5", "hi");
  ASSERT_FALSE(turn);
  EXPECT_EQ(turn.error(), "quota hit");
}

TEST_F(OneShotRunTest, DeadlineKillsAHangingProgramAndReportsItsErrorTail) {
  // A shell script rather than the fake kit: it starts in milliseconds, so
  // its error line is out well before the short deadline.
  std::filesystem::remove(claude_);
  testing_support::write_file(claude_, "#!/bin/sh\ncat >/dev/null\necho 'thinking hard' >&2\nexec sleep 300\n");
  std::filesystem::permissions(claude_, std::filesystem::perms::owner_all);
  auto answer = run("claude", "default", "hi", std::nullopt, std::nullopt, 500ms);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "claude returned no parsable result — thinking hard");
  EXPECT_FALSE(running_->find("req"));
}

TEST_F(OneShotRunTest, CancelByRequestIdEndsTheRun) {
  FakeAgentKit::set_behaviour(codex_, {{"stderr", "working\n"}, {"hang", true}});
  auto pending = std::async(std::launch::async, [&] { return run("codex", "gpt-5.5", "hi"); });
  for (int i = 0; i < 5000 && FakeAgentKit::calls(codex_).empty(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(running_->find("req"));
  agents::cancel_run(*running_, "req");
  auto answer = pending.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "codex returned no assistant message — working");
}

TEST_F(OneShotRunTest, DeadlineEndsTheRunWhenADescendantLeftTheGroupHoldingTheOutput) {
  // The escapee starts a session of its own and keeps standard output open
  // for two minutes; the run still ends at its deadline and takes it along.
  const std::filesystem::path pid_file = home_.path() / "escapee";
  std::filesystem::remove(claude_);
  testing_support::write_file(claude_, "#!/bin/sh\ncat >/dev/null\necho 'thinking hard' >&2\nsetsid sh -c 'echo $$ > " +
                                           pid_file.string() + "; exec sleep 120' &\nexec sleep 300\n");
  std::filesystem::permissions(claude_, std::filesystem::perms::owner_all);
  const auto started = std::chrono::steady_clock::now();
  auto answer = run("claude", "default", "hi", std::nullopt, std::nullopt, 2s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "claude returned no parsable result — thinking hard");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "the run waited for the escapee";
  const int escapee = testing_support::pid_in_file(pid_file);
  ASSERT_GT(escapee, 1);
  EXPECT_TRUE(testing_support::process_gone(escapee));
}

TEST_F(OneShotRunTest, ADescendantThatLeftTheGroupNeitherHoldsNorOutlivesTheRun) {
  struct Case {
    const char* name;
    bool orphan;     // its parent in the agent's tree exits at once
    bool cancelled;  // the agent hangs until cancelled, or answers and exits
    std::string result;
  };
  const Case cases[] = {
      {"cancelled, escapee still the agent's child", false, true, "claude returned no parsable result — working"},
      {"cancelled, escapee orphaned", true, true, "claude returned no parsable result — working"},
      {"answered, escapee still the agent's child", false, false, "done"},
      {"answered, escapee orphaned", true, false, "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path pid_file = home_.path() / (std::string("escapee-") + (c.orphan ? "o" : "c") +
                                                          (c.cancelled ? "k" : "a"));
    json escape = {{"pid_file", pid_file.string()}, {"seconds", 120}, {"orphan", c.orphan}};
    json rule = c.cancelled ? json{{"escape", escape}, {"stderr", "working\n"}, {"hang", true}}
                            : json{{"escape", escape}, {"claude_result", "done"}};
    std::filesystem::remove(claude_.string() + ".calls.jsonl");
    FakeAgentKit::set_behaviour(claude_, rule);
    auto pending = std::async(std::launch::async, [&] { return run("claude", "default", "hi"); });
    if (c.cancelled) {
      // The fake records its call once the escapee is out and it has answered.
      for (int i = 0; i < 10000 && FakeAgentKit::calls(claude_).empty(); ++i) std::this_thread::sleep_for(1ms);
      agents::cancel_run(*running_, "req");
    }
    ASSERT_EQ(pending.wait_for(60s), std::future_status::ready) << "the run waited for the escapee";
    auto answer = pending.get();
    if (c.cancelled) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.result);
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, c.result);
    }
    const int escapee = testing_support::pid_in_file(pid_file);
    ASSERT_GT(escapee, 1);
    EXPECT_TRUE(testing_support::process_gone(escapee));
  }
}

TEST_F(OneShotRunTest, ImagesAreStagedOwnerOnlyAnnouncedAndRemoved) {
  const std::string jpeg("\xFF\xD8\xFF\xE0jpeg-bytes", 14);
  const std::string png("\x89PNG-bytes", 10);
  FakeAgentKit::set_behaviour(claude_, {{"claude_result", "seen"}});
  auto answer = complete("claude", "sonnet", "Look at [Image #1]",
                         {"data:image/jpeg;base64," + base::base64_encode(jpeg), " " + base::base64_encode(png) + "\n"});
  ASSERT_TRUE(answer) << answer.error();
  auto calls = FakeAgentKit::calls(claude_);
  ASSERT_EQ(calls.size(), 1u);
  const json& argv = calls[0]["argv"];
  ASSERT_EQ(argv.size(), 11u);
  EXPECT_EQ(argv[3], "Read");
  EXPECT_EQ(argv[9], "--add-dir");
  std::filesystem::path dir = argv[10].get<std::string>();
  EXPECT_EQ(dir.parent_path(), scratch_);
  EXPECT_TRUE(dir.filename().string().starts_with("velkin-img-"));
  EXPECT_EQ(dir.filename().string().size(), std::string("velkin-img-").size() + 26);
  EXPECT_EQ(dir.filename().string(), base::ascii_lower(dir.filename().string()));
  // The child ran inside the staging folder.
  EXPECT_EQ(std::filesystem::path(calls[0]["cwd"].get<std::string>()), std::filesystem::canonical(scratch_) / dir.filename());
  std::string expected_prompt = "The user attached 2 image(s). Read these files to see them — they are what the "
                                "[Image #N] references in the message mean:\n[Image #1] = " +
                                (dir / "image-1.png").string() + "\n[Image #2] = " + (dir / "image-2.png").string() +
                                "\n\nLook at [Image #1]";
  EXPECT_EQ(calls[0]["stdin"], expected_prompt);
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(scratch_entries().empty());
}

TEST_F(OneShotRunTest, StagedBytesAreTheDecodedImagesAndBadBase64LeavesNothing) {
  const std::string jpeg("\xFF\xD8\xFF\xE0jpeg", 8);
  auto staged = agents::stage_images({"data:image/jpeg;base64," + base::base64_encode(jpeg)}, scratch_);
  ASSERT_TRUE(staged) << staged.error();
  ASSERT_EQ(staged->files().size(), 1u);
  EXPECT_EQ(staged->files()[0].filename(), "image-1.png");
  EXPECT_EQ(testing_support::read_file(staged->files()[0]), jpeg);
  struct stat info{};
  ASSERT_EQ(::stat(staged->dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::filesystem::path dir = staged->dir();
  { auto released = std::move(*staged); }
  EXPECT_FALSE(std::filesystem::exists(dir));

  std::string unpadded = base::base64_encode("ab");  // "YWI="
  unpadded.pop_back();
  auto bad = complete("claude", "default", "hi", {base::base64_encode("ok"), unpadded});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), agents::kImageNotBase64);
  EXPECT_TRUE(scratch_entries().empty());
  EXPECT_TRUE(FakeAgentKit::calls(claude_).empty());
}

TEST_F(OneShotRunTest, AcpLanesCarryArgumentsEnvironmentImagesAndTheCappedTimeout) {
  auto cursor_auto = complete("cursor", "cursor-auto", "hi", {}, 900000);
  ASSERT_TRUE(cursor_auto);
  EXPECT_EQ(*cursor_auto, "acp answer");
  auto cursor_grok = complete("cursor", "grok-4.6", "hi");
  ASSERT_TRUE(cursor_grok);
  auto cursor_images = complete("cursor", "cursor-auto", "hi", {base::base64_encode("img")});
  ASSERT_FALSE(cursor_images);
  EXPECT_EQ(cursor_images.error(), agents::kCursorNoImages);
  auto agy = complete("antigravity", "gemini-3.8-flash-low", "hi", {base::base64_encode("img")}, 1500);
  ASSERT_TRUE(agy);

  ASSERT_EQ(acp_calls_.size(), 3u);
  EXPECT_EQ(acp_calls_[0].request_id, "req");
  EXPECT_EQ(acp_calls_[0].lane.args, (std::vector<std::string>{"--mode", "ask", "acp"}));
  EXPECT_FALSE(acp_calls_[0].lane.antigravity);
  EXPECT_EQ(acp_calls_[0].lane.program, cursor_);
  EXPECT_TRUE(acp_calls_[0].lane.env_set.empty());
  EXPECT_EQ(acp_calls_[0].timeout, std::chrono::nanoseconds(600s));
  EXPECT_EQ(acp_calls_[1].lane.args, (std::vector<std::string>{"--model", "grok-4.6", "--mode", "ask", "acp"}));
  EXPECT_EQ(acp_calls_[1].timeout, std::chrono::nanoseconds(180s));
  const auto& lane = acp_calls_[2].lane;
  EXPECT_TRUE(lane.antigravity);
  EXPECT_TRUE(lane.args.empty());
  EXPECT_EQ(lane.model, "gemini-3.8-flash-low");
  EXPECT_EQ(lane.env_remove, std::vector<std::string>{"GOOGLE_CLOUD_PROJECT"});
  ASSERT_EQ(lane.env_set.size(), 2u);
  EXPECT_EQ(lane.env_set[1].second, antigravity_.string());
  ASSERT_EQ(lane.images.size(), 1u);
  EXPECT_EQ(lane.images[0].filename(), "image-1.png");
  EXPECT_EQ(acp_calls_[2].prompt, "hi");
  EXPECT_EQ(acp_calls_[2].timeout, std::chrono::nanoseconds(1500ms));
  EXPECT_TRUE(scratch_entries().empty());
}

}  // namespace
