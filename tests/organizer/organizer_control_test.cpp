// The organizer commands' bodies: trust, switch, run and stop, status, the
// secure-note hints and teaching a field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organizer/organizer_control.h"
#include "organizer_vault_fixture.h"

namespace {

using organizer::TrustLevel;
using organizer_test::OrganizerVault;

TEST(OrganizerControl, TrustRunAndStop) {
  OrganizerVault v;
  for (const char* bad : {"Tidy", "organise", ""}) {
    EXPECT_EQ(organizer::set_trust(v.handle, bad).error(), std::string("unknown trust level: ") + bad);
  }
  EXPECT_EQ(v.handle.trust(), TrustLevel::Organize);
  const auto sweeps = v.handle.sweep_requests();
  ASSERT_TRUE(organizer::set_trust(v.handle, "off"));
  EXPECT_EQ(v.handle.trust(), TrustLevel::Off);
  EXPECT_EQ(v.handle.sweep_requests(), sweeps);
  ASSERT_TRUE(organizer::set_trust(v.handle, "suggest"));
  EXPECT_EQ(v.handle.sweep_requests(), sweeps + 1);

  EXPECT_EQ(organizer::run_once(v.handle).error(), "the Librarian isn't running for this vault");
  EXPECT_EQ(organizer::stop(v.handle).error(), "the Librarian isn't running for this vault");
  v.handle.inner().running.store(true);
  ASSERT_TRUE(organizer::run_once(v.handle));
  EXPECT_TRUE(v.handle.inner().run_once.load());
  ASSERT_TRUE(organizer::stop(v.handle));
  EXPECT_TRUE(v.handle.inner().stop_requested.load());
  EXPECT_FALSE(v.handle.inner().run_once.load());

  organizer::set_brain(v.handle, false);
  EXPECT_TRUE(v.handle.inner().librarian_off.load());
  organizer::set_brain(v.handle, true);
  EXPECT_FALSE(v.handle.inner().librarian_off.load());
  EXPECT_TRUE(v.handle.sweep_requested_at());
}

TEST(OrganizerControl, StatusMembersInOrder) {
  OrganizerVault v;
  EXPECT_EQ(base::compact(organizer::status(v.handle, *v.registry)),
            R"({"running":false,"trust":"organize","queued":0,"lastRunAt":null,"lastError":null,)"
            R"("secureSkipped":0,"modelOffline":false,"busy":false})");
  v.handle.inner().running.store(true);
  v.queue("wiki/a.md");
  {
    std::lock_guard lock(v.handle.inner().status_mutex);
    v.handle.inner().status.last_error = "boom";
  }
  auto status = organizer::status(v.handle, *v.registry);
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["queued"], 1);
  EXPECT_EQ(status["lastError"], "boom");

  // A plain folder is no vault the Librarian works in.
  testing_support::TempDir plain;
  plain.write("p/.keep", "");
  auto registry = std::make_shared<store::CorpusState>();
  ASSERT_TRUE(registry->insert("default", vault::open_store(plain / "p", false).value()));
  EXPECT_EQ(organizer::status(v.handle, *registry)["running"], false);
}

TEST(OrganizerControl, SecureHintsAndTheirDismissal) {
  OrganizerVault v;
  v.write("wiki/marked.md", "---\nsecure: true\n---\nx\n");
  v.write("wiki/key.md", "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----\n");
  v.write("wiki/plain.md", "nothing secret\n");
  {
    std::lock_guard lock(v.handle.inner().status_mutex);
    v.handle.inner().status.secure_skipped = {"wiki/key.md", "wiki/marked.md", "wiki/plain.md", "wiki/gone.md"};
  }
  auto hints = organizer::secure_hints(v.handle, *v.registry);
  ASSERT_TRUE(hints) << hints.error();
  ASSERT_EQ(hints->size(), 2u);
  EXPECT_EQ((*hints)[0].rel, "wiki/key.md");
  EXPECT_FALSE((*hints)[0].flagged);
  EXPECT_EQ((*hints)[1], (organizer::SecureHint{"wiki/marked.md", "x", true}));
  EXPECT_EQ(base::compact(organizer::to_json((*hints)[1])), R"({"rel":"wiki/marked.md","title":"x","flagged":true})");

  EXPECT_EQ(organizer::dismiss_secure(v.handle, *v.registry, "wiki/README.md").error(),
            "not a reviewable note: wiki/README.md");
  EXPECT_EQ(organizer::dismiss_secure(v.handle, *v.registry, "wiki/marked.md").error(),
            "This note is marked secure \u2014 unmark it from its own menu instead.");
  ASSERT_TRUE(organizer::dismiss_secure(v.handle, *v.registry, "wiki/key.md"));
  EXPECT_EQ(v.handle.status().secure_skipped.count("wiki/key.md"), 0u);
  const auto state = v.state();
  ASSERT_EQ(state.notes.count("wiki/key.md"), 1u);
  EXPECT_EQ(state.notes.at("wiki/key.md").secure_dismissed.size(), 16u);
  EXPECT_TRUE(state.notes.at("wiki/key.md").hash.empty());
}

TEST(OrganizerControl, LearnFieldKeepsTheKeyAsGiven) {
  OrganizerVault v;
  ASSERT_TRUE(organizer::learn_field(*v.registry, "01HZZZZZZZZZZZZZZZZZZZZZZZ", "summary", "by hand"));
  ASSERT_TRUE(organizer::learn_field(*v.registry, "01HZZZZZZZZZZZZZZZZZZZZZZZ", "summary", "again"));
  EXPECT_EQ(v.state().notes.at("01HZZZZZZZZZZZZZZZZZZZZZZZ").last_fields.at("summary"), "again");
  // An unparsable state file is replaced by the empty state plus the change.
  v.write(".velkin/organizer.json", "{broken");
  ASSERT_TRUE(organizer::learn_field(*v.registry, "wiki/a.md", "tags", "[x]"));
  EXPECT_EQ(v.state().notes.size(), 1u);
}

}  // namespace
