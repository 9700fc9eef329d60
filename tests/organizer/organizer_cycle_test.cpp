// One organizer pass over a real vault with a scripted model: filing and
// enrichment by trust level, the notes it leaves queued, and what it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/running_children.h"
#include "organizer/organizer_cycle.h"
#include "organizer_vault_fixture.h"
#include "support/fake_model_server.h"

namespace {

using organizer::CycleOutcome;
using organizer::TrustLevel;
using organizer_test::OrganizerVault;

base::Result<CycleOutcome> run_pass(OrganizerVault& v, std::function<bool()> gate = [] { return true; }) {
  return organizer::run_cycle(organizer::CycleContext{*v.registry, "default", v.root(), v.handle, std::move(gate),
                                                      organizer::ModelSelection{std::nullopt, "gemma-3-12b-it-qat-4bit"},
                                                      v.model, v.clock});
}

bool has_line(const std::string& text, std::string_view line) {
  return text.find("\n" + std::string(line) + "\n") != std::string::npos;
}

TEST(OrganizerCycle, FilingAndEnrichmentFollowTrustConfidenceAndId) {
  struct Case {
    const char* what;
    TrustLevel trust;
    double confidence;
    bool has_id;
    const char* final_rel;
    std::vector<const char*> lines;  // front-matter lines the note then has
    std::uint64_t applied;
    std::uint64_t proposals;
  };
  const std::vector<Case> cases = {
      {"organize moves a confident note, enriches it there, and indexes the area", TrustLevel::Organize, 0.9, true,
       "wiki/Projects/plan.md", {"area: Projects", "filed_by: gemma-3-12b-it-qat-4bit", "summary: A plan.", "tags: [plan]"},
       4, 0},
      {"tidy below the threshold writes a suggestion", TrustLevel::Tidy, 0.5, true, "wiki/_inbox/n.md",
       {"suggested_area: Projects", "area_confidence: 0.50", "summary: A plan."}, 3, 0},
      {"a note without an id is only proposed for filing", TrustLevel::Organize, 0.9, false, "wiki/_inbox/n.md",
       {"summary: A plan."}, 2, 1},
      {"suggest changes nothing and proposes everything", TrustLevel::Suggest, 0.9, true, "wiki/_inbox/n.md", {}, 0,
       3},
  };
  for (const auto& c : cases) {
    OrganizerVault v;
    v.handle.set_trust(c.trust);
    v.model.filing = R"({"area": "projects", "confidence": )" + std::to_string(c.confidence) + "}";
    const std::string note = std::string(c.has_id ? "---\nid: 01HZZZZZZZZZZZZZZZZZZZZZZZ\n---\n" : "") + "# Plan\n\nBudget plan.\n";
    v.write("wiki/_inbox/n.md", note);
    v.queue("wiki/_inbox/n.md");

    auto outcome = run_pass(v);
    ASSERT_TRUE(outcome) << c.what << ": " << outcome.error();
    EXPECT_EQ(outcome->applied, c.applied) << c.what;
    EXPECT_EQ(outcome->proposals, c.proposals) << c.what;
    EXPECT_TRUE(outcome->changed) << c.what;
    ASSERT_TRUE(v.exists(c.final_rel)) << c.what;
    const std::string text = v.read(c.final_rel);
    for (const char* line : c.lines) EXPECT_TRUE(has_line(text, line)) << c.what << ": " << line << "\n" << text;
    EXPECT_TRUE(text.ends_with("# Plan\n\nBudget plan.\n")) << c.what;
    if (c.trust == TrustLevel::Suggest) {
      EXPECT_EQ(text, note) << c.what;
    }
    EXPECT_TRUE(v.pending().empty()) << c.what;
    // Each decision is journalled once, with the status it ended in.
    auto journal = v.journal();
    ASSERT_EQ(journal.size(), c.applied + c.proposals) << c.what;
    for (const auto& entry : journal) {
      if (c.trust == TrustLevel::Suggest) {
        EXPECT_EQ(entry["status"], "proposed") << c.what;
      }
      if (entry["action"] == "file" && entry["status"] == "applied") {
        EXPECT_EQ(entry["noteId"], c.final_rel);
      }
    }
    // A second pass over the same body asks nothing more.
    const std::size_t asked = v.model.prompts.size();
    v.queue(c.final_rel);
    ASSERT_TRUE(run_pass(v));
    EXPECT_EQ(v.model.prompts.size(), asked) << c.what;
  }
}

TEST(OrganizerCycle, ModelOutputNeverCarriesControlCharactersIntoFrontMatter) {
  OrganizerVault v;
  v.model.annotation = R"({"summary": "one\u0007two\u001b[31m", "tags": ["ok", "bad\u0000tag", "x\u2028y"]})";
  v.write("wiki/n.md", "---\nid: 01HZZZZZZZZZZZZZZZZZZZZZZZ\n---\nText about things.\n");
  v.queue("wiki/n.md");
  ASSERT_TRUE(run_pass(v));
  const std::string text = v.read("wiki/n.md");
  EXPECT_TRUE(has_line(text, "summary: one two [31m")) << text;
  EXPECT_TRUE(has_line(text, "tags: [ok]")) << text;
  for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << text;
}

TEST(OrganizerCycle, UnreachableModelEndsTheLoopAndKeepsTheRestQueued) {
  OrganizerVault v;
  for (const char* rel : {"wiki/a.md", "wiki/b.md", "wiki/c.md"}) {
    v.write(rel, "Some words.\n");
    v.queue(rel);
  }
  v.model.fail_at = 2;
  auto outcome = run_pass(v);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->model_unreachable);
  EXPECT_EQ(outcome->requeued, 1u);
  EXPECT_EQ(outcome->applied, 2u);  // a's summary and tags
  EXPECT_EQ(v.pending(), (std::vector<std::string>{"wiki/b.md", "wiki/c.md"}));
  auto status = v.handle.status();
  EXPECT_TRUE(status.model_offline);
  ASSERT_TRUE(status.last_error);
  EXPECT_EQ(*status.last_error, "local model unreachable (refused) — is it running?");
  EXPECT_TRUE(status.last_run_at);
}

TEST(OrganizerCycle, BodyEditedWhileAskingIsNotWrittenAndRequeued) {
  OrganizerVault v;
  v.write("wiki/n.md", "First text.\n");
  v.queue("wiki/n.md");
  v.model.on_ask = [&](const std::string&) { v.write("wiki/n.md", "Edited meanwhile.\n"); };
  auto outcome = run_pass(v);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->requeued, 1u);
  EXPECT_EQ(outcome->applied, 0u);
  EXPECT_EQ(v.read("wiki/n.md"), "Edited meanwhile.\n");
  EXPECT_EQ(v.pending(), (std::vector<std::string>{"wiki/n.md"}));
  EXPECT_TRUE(v.journal().empty());
}

TEST(OrganizerCycle, SkipsLockedSecureAndRecentNotesWithoutAskingTheModel) {
  OrganizerVault v;
  v.write("wiki/locked.md", "---\nlocked: true\n---\nx\n");
  v.write("wiki/secret.md", "---\nsecure: true\n---\nx\n");
  v.write("wiki/gone.md", "x\n");
  for (const char* rel : {"wiki/locked.md", "wiki/secret.md", "wiki/gone.md"}) v.queue(rel);
  std::filesystem::remove(v.root() / "wiki/gone.md");
  auto outcome = run_pass(v);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->locked_count, 1u);
  EXPECT_EQ(outcome->secure_count, 1u);
  EXPECT_TRUE(v.model.prompts.empty());
  EXPECT_EQ(v.handle.status().secure_skipped, (std::set<std::string>{"wiki/secret.md"}));
  EXPECT_TRUE(v.pending().empty());

  // A note saved within the quiet period waits, even in a forced pass.
  v.settings(R"({"organizerQuietSecs": 100000000})");
  v.write("wiki/fresh.md", "New.\n");
  v.queue("wiki/fresh.md");
  outcome = run_pass(v);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->requeued, 1u);
  EXPECT_EQ(v.pending(), (std::vector<std::string>{"wiki/fresh.md"}));
  EXPECT_TRUE(v.model.prompts.empty());
}

TEST(OrganizerCycle, StopAndGateLeaveNotesQueuedAndSkipTheIndex) {
  OrganizerVault v;
  for (const char* rel : {"wiki/Projects/a.md", "wiki/Projects/b.md", "wiki/Projects/c.md"}) {
    v.write(rel, "Words.\n");
    v.queue(rel);
  }
  v.model.on_ask = [&](const std::string&) { v.handle.inner().stop_requested.store(true); };
  auto outcome = run_pass(v);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->stopped);
  EXPECT_EQ(outcome->requeued, 2u);
  EXPECT_EQ(v.pending(), (std::vector<std::string>{"wiki/Projects/b.md", "wiki/Projects/c.md"}));
  EXPECT_FALSE(v.exists("wiki/Projects/_index.md"));

  v.handle.inner().stop_requested.store(false);
  v.model.on_ask = nullptr;
  outcome = run_pass(v, [] { return false; });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->requeued, 2u);
  EXPECT_FALSE(outcome->stopped);
  EXPECT_EQ(v.pending().size(), 2u);
  EXPECT_FALSE(v.exists("wiki/Projects/_index.md"));
}

TEST(OrganizerCycle, ProgressAndTheOffSwitch) {
  OrganizerVault v;
  v.write("wiki/B.md", "x y\n");
  v.write("wiki/a.md", "x y\n");
  v.queue("wiki/a.md");
  v.queue("wiki/B.md");
  ASSERT_TRUE(run_pass(v));
  // Byte order: "B" before "a".
  ASSERT_GE(v.progress.size(), 3u);
  EXPECT_EQ(v.progress[0], R"({"phase":"start","total":2})");
  EXPECT_EQ(v.progress[1], R"({"phase":"note","rel":"wiki/B.md","title":"x y"})");
  EXPECT_EQ(v.progress[2], R"({"phase":"note","rel":"wiki/a.md","title":"x y"})");

  v.progress.clear();
  v.settings(R"({"brainEnabled": false})");
  v.queue("wiki/a.md");
  auto outcome = run_pass(v);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, CycleOutcome{});
  EXPECT_TRUE(v.pending().empty());
  EXPECT_TRUE(v.progress.empty());
}

TEST(OrganizerCycle, UnreadableStateFileFailsThePassAndKeepsTheQueue) {
  OrganizerVault v;
  std::filesystem::create_directories(v.root() / ".velkin/organizer.json");
  v.write("wiki/a.md", "x\n");
  v.queue("wiki/a.md");
  auto outcome = run_pass(v);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("read ")) << outcome.error();
  EXPECT_EQ(v.pending(), (std::vector<std::string>{"wiki/a.md"}));
}

TEST(OrganizerCycle, IndexPagesAreProposedOnceThenWrittenWithOrganize) {
  OrganizerVault v;
  v.write("wiki/Projects/p.md", "---\nid: 01HZZZZZZZZZZZZZZZZZZZZZZZ\nsummary: Has | bar\n---\n# Plan\n");
  v.handle.set_trust(TrustLevel::Tidy);
  auto outcome = run_pass(v);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->proposals, 1u);
  EXPECT_FALSE(v.exists("wiki/Projects/_index.md"));
  ASSERT_TRUE(run_pass(v));
  ASSERT_EQ(v.journal().size(), 1u);  // the same page is proposed once
  const std::string row = v.state().areas.at("Projects").proposed_row;
  EXPECT_FALSE(row.empty());

  v.handle.set_trust(TrustLevel::Organize);
  outcome = run_pass(v);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->applied, 1u);
  EXPECT_TRUE(has_line(v.read("wiki/Projects/_index.md"), "| Plan | Has \\| bar |"));
  auto journal = v.journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[1]["id"], row);
  EXPECT_EQ(journal[1]["status"], "dismissed");
  EXPECT_EQ(journal[2]["status"], "applied");
  EXPECT_EQ(journal[2]["action"], "index");
  auto area = v.state().areas.at("Projects");
  EXPECT_FALSE(area.members_hash.empty());
  EXPECT_TRUE(area.proposed_row.empty());
  // Unchanged members: nothing more.
  outcome = run_pass(v);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->applied, 0u);
  EXPECT_EQ(v.journal().size(), 3u);
}

TEST(OrganizerCycle, EnrichesThroughTheOnDeviceModelServer) {
  OrganizerVault v;
  testing_support::FakeModelServer server;
  server.set_reply(testing_support::FakeModelServer::R().answer(
      {R"({"summary": "Soup for winter.", "tags": ["cooking", "Soup"], "links": ["[[Stock]]"]})"}));
  agents::ProviderState providers;
  organizer::DeviceOrAgentAsker asker(providers, server.endpoint());
  v.write("wiki/Cooking/Soup.md", "---\nid: 01HZZZZZZZZZZZZZZZZZZZZZZZ\n---\n# Soup\n\nA winter soup on stock.\n");
  v.write("wiki/Cooking/Stock.md", "# Stock\n");
  v.queue("wiki/Cooking/Soup.md");
  auto outcome = organizer::run_cycle(organizer::CycleContext{
      *v.registry, "default", v.root(), v.handle, [] { return true; },
      organizer::ModelSelection{std::nullopt, "gemma-3-12b-it-qat-4bit"}, asker, v.clock});
  ASSERT_TRUE(outcome) << outcome.error();
  const std::string text = v.read("wiki/Cooking/Soup.md");
  EXPECT_TRUE(has_line(text, "summary: Soup for winter.")) << text;
  EXPECT_TRUE(has_line(text, "tags: [cooking, soup]")) << text;
  EXPECT_TRUE(has_line(text, "links: [[[Stock]]]")) << text;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find("Related-note candidates:\\n- Stock\\n"), std::string::npos);
  EXPECT_EQ(v.journal().front()["model"], "gemma-3-12b-it-qat-4bit");
}

TEST(OrganizerCycle, AVaultSwitchedDuringThePassGetsNothingOfIt) {
  OrganizerVault v;
  OrganizerVault other;
  for (OrganizerVault* vault : {&v, &other}) vault->write("wiki/Projects/n.md", "Same words.\n");
  v.queue("wiki/Projects/n.md");
  v.model.on_ask = [&](const std::string&) {
    auto guard = v.registry->lock();
    ASSERT_TRUE(guard);
    (*guard)->roots.erase("default");
    (*guard)->roots.emplace("default", vault::open_store(other.root(), false).value());
  };
  auto outcome = run_pass(v);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->applied, 0u);
  for (OrganizerVault* vault : {&v, &other}) {
    EXPECT_EQ(vault->read("wiki/Projects/n.md"), "Same words.\n");
    EXPECT_FALSE(vault->exists(".velkin/organizer.json"));
    EXPECT_FALSE(vault->exists("wiki/Projects/_index.md"));
    EXPECT_TRUE(vault->journal().empty());
  }
}

}  // namespace
