// Delivery settings: the address and number rules, the two files, the
// scheduler stop, and the key's move into the keyring from the bundled
// runtime (never from a script in the vault).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "brief/brief_delivery.h"
#include "platform/keyring_secrets.h"
#include "platform/secret_store_fake.h"
#include "support/temp_dir.h"

namespace {

struct CountingSupervisor final : brief::routines::OrletSupervisor {
  // Counts requests only. The tests compare the total after each write, so a needless stop shows
  // as well as a missing one.
  int stops = 0;
  void stop_child_process() override { ++stops; }
};

// Records every start and answers with the queued outcomes.
struct RecordingRunner {
  std::vector<brief::routines::ScriptRun> runs;
  std::vector<platform::BoundedRunResult> outcomes;
  brief::routines::ScriptRunner runner() {
    // The returned function points back at this recorder, so the recorder must stay alive and in
    // place while the function is used.
    return [this](const brief::routines::ScriptRun& run) -> base::Result<platform::BoundedRunResult> {
      runs.push_back(run);
      // The run is recorded before this check, so an unexpected start is both seen in runs and
      // answered as a failed launch.
      if (outcomes.empty()) return base::fail(std::string("not started"));
      // Outcomes are used first in, first out. The front one is copied before erase, which would
      // destroy it.
      auto next = outcomes.front();
      outcomes.erase(outcomes.begin());
      return next;
    };
  }
};

brief::OrletDeliverySettings settings_with(std::string from, std::vector<std::string> to, std::string bot = "",
                                           std::string owner = "", std::string uuid = "") {
  return {std::move(from), std::move(to), std::move(bot), std::move(owner), std::move(uuid), false};
}

TEST(BriefDelivery, AddressAndNumberRules) {
  struct Case {
    const char* text;
    bool email;
  };
  // Outer blanks are trimmed and a display name may stand before the angle brackets, but the
  // address itself may hold no blank. The domain needs a dot that is neither its first nor its
  // last character.
  const Case emails[] = {
      {"me@example.com", true},        {"Brief Bot <bot@example.com>", true}, {"Brief <bot @example.com>", false},
      {"me@example", false},           {"me@.example.com", false},            {"me@example.com.", false},
      {"@example.com", false},         {"a@b@c.d", true},                     {"  me@example.com ", true},
  };
  for (const Case& c : emails) EXPECT_EQ(brief::is_valid_email(c.text), c.email) << c.text;
  for (const char* ok : {"+14075551234", "+12345678"}) EXPECT_TRUE(brief::is_e164(ok)) << ok;
  // A number is a plus sign, a first digit other than zero, and digits only. Eight digits are
  // accepted above, while seven and sixteen are refused here.
  for (const char* bad : {"+04075551234", "14075551234", "+1234567", "+1234567890123456", "+1407 5551234", "+1407-5551234"}) {
    EXPECT_FALSE(brief::is_e164(bad)) << bad;
  }
}

TEST(BriefDelivery, WriteRulesInOrder) {
  testing_support::TempDir vault;
  platform::FakeSecretStore keys;
  std::vector<std::string> twenty(20, "r@example.com");
  std::vector<std::string> twenty_one(21, "r@example.com");
  // 21 entries, but the last is blank. Blanks are dropped before counting, so this still passes
  // the limit of twenty.
  std::vector<std::string> with_blanks = twenty;
  with_blanks.push_back("   ");
  struct Case {
    brief::OrletDeliverySettings settings;
    std::string sentence;  // empty: stored
  };
  // The long sender holds a valid address, so its length of 310 + 16 = 326 characters is what
  // refuses it. The UUID passes at 128 characters and fails at 129, and a tab inside it is refused
  // at any length.
  const Case cases[] = {
      {settings_with("", {}), ""},
      {settings_with(std::string(310, 'a') + " <a@example.com>", {}), "Enter a valid Resend sender address"},
      {settings_with("bad", {}), "Enter a valid Resend sender address"},
      {settings_with("", twenty), ""},
      {settings_with("", with_blanks), ""},
      {settings_with("", twenty_one), "Enter valid recipient email addresses"},
      {settings_with("", {}, "+0123456789"), "Signal bot must use E.164 format, such as +14075551234"},
      {settings_with("", {}, "", "123"), "Signal owner must use E.164 format, such as +14075551234"},
      {settings_with("", {}, "", "", std::string(128, 'u')), ""},
      {settings_with("", {}, "", "", std::string(129, 'u')), "Signal owner UUID is invalid"},
      {settings_with("", {}, "", "", "a\tb"), "Signal owner UUID is invalid"},
  };
  for (const Case& c : cases) {
    // A null supervisor is accepted: the settings are stored and there is nothing to stop.
    auto stored = brief::write_delivery_settings_at(vault.path(), c.settings, keys, nullptr);
    EXPECT_EQ(stored ? std::string() : stored.error(), c.sentence);
  }
}

TEST(BriefDelivery, FilesReadBackAndSignalChangesStopTheScheduler) {
  testing_support::TempDir vault;
  platform::FakeSecretStore keys;
  CountingSupervisor supervisor;
  // The sender is trimmed, and of the two recipients the empty one is dropped. The returned record
  // shows the settings as stored, not as given.
  auto stored = brief::write_delivery_settings_at(
      vault.path(), settings_with(" Bot <bot@example.com> ", {" a@example.com ", ""}, "+14075551234"), keys,
      &supervisor);
  ASSERT_TRUE(stored);
  EXPECT_EQ(brief::to_json(*stored).dump(),
            R"({"emailFrom":"Bot <bot@example.com>","emailTo":["a@example.com"],"signalBot":"+14075551234","signalOwner":"","signalOwnerUuid":"","resendKeyConfigured":false})");
  std::string recipients = vault.read(".velkin/orlet/recipients.json");
  EXPECT_TRUE(recipients.starts_with("{\n  \"_note\": "));
  EXPECT_TRUE(recipients.ends_with("}\n"));
  // Whether a key exists is worked out when settings are read, so the flag has no place in the
  // file.
  EXPECT_EQ(recipients.find("resendKeyConfigured"), std::string::npos);
  EXPECT_EQ(supervisor.stops, 0);  // not a managed vault

  // This file marks the vault as managed, the condition for stopping the scheduler at all.
  vault.write(".velkin/routines/velkin-managed.json", "{}");
  ASSERT_TRUE(brief::write_delivery_settings_at(vault.path(), *stored, keys, &supervisor));
  EXPECT_EQ(supervisor.stops, 0);  // nothing changed
  auto changed = *stored;
  // The owner's UUID is a Signal setting, so changing it must stop the scheduler, exactly once.
  changed.signalOwnerUuid = "owner-1";
  ASSERT_TRUE(brief::write_delivery_settings_at(vault.path(), changed, keys, &supervisor));
  EXPECT_EQ(supervisor.stops, 1);

  ASSERT_TRUE(platform::keyring::set(platform::keyring::kOrletResendApiKey, "re_key", keys));
  auto read = brief::delivery_settings_at(vault.path(), true);
  EXPECT_EQ(read.emailTo, std::vector<std::string>{"a@example.com"});
  EXPECT_EQ(read.signalOwnerUuid, "owner-1");

  // A wrongly typed "from" doesn't spoil the rest of the file, and a lone string for "to" counts
  // as a list of one, trimmed.
  vault.write(".velkin/orlet/recipients.json", R"({"from": 5, "to": "  x@example.com  "})");
  EXPECT_EQ(brief::delivery_settings_at(vault.path(), false).emailTo, std::vector<std::string>{"x@example.com"});
  // Blank strings and values that aren't strings are skipped, which here leaves no recipient.
  vault.write(".velkin/orlet/recipients.json", R"({"to": ["", "  ", 3]})");
  EXPECT_TRUE(brief::delivery_settings_at(vault.path(), false).emailTo.empty());
  // The JSON is valid and names a recipient, but the blanks push the file over the size limit. It
  // is then treated as having no recipients.
  vault.write(".velkin/orlet/recipients.json",
              R"({"to": ["x@example.com"]})" + std::string(brief::kBriefFileLimit, ' '));
  EXPECT_TRUE(brief::delivery_settings_at(vault.path(), false).emailTo.empty());
}

TEST(BriefDelivery, KeyMigrationRunsOnlyTheBundledScript) {
  testing_support::TempDir vault;
  testing_support::TempDir runtime;
  // This file stands where a script in the vault would be found. The checks on run.script below
  // show that it isn't the one started.
  vault.write(".velkin/orlet/scripts/secret.ts", "planted by a shared vault");
  platform::FakeSecretStore keys;

  // A key already in the keyring: nothing is started.
  ASSERT_TRUE(platform::keyring::set(platform::keyring::kOrletResendApiKey, "re_present", keys));
  RecordingRunner idle;
  // An existing key counts as success, so calling the migration again is harmless.
  EXPECT_TRUE(brief::migrate_resend_key(vault.path(), keys, runtime.path(), idle.runner()));
  EXPECT_TRUE(idle.runs.empty());
  // The later cases need an empty keyring, or they would all end early as the first one did.
  ASSERT_TRUE(keys.remove(platform::keyring::kOrletResendApiKey));

  // No bundled runtime: nothing is started, not even the vault's script.
  RecordingRunner none;
  // The runtime folder is passed as a result, so a failed lookup can be handed on as it is and
  // makes the migration report failure.
  EXPECT_FALSE(brief::migrate_resend_key(vault.path(), keys, base::fail(std::string("missing")), none.runner()));
  EXPECT_TRUE(none.runs.empty());

  // Only white space printed: the keyring stays empty, nothing is deleted.
  RecordingRunner blank;
  blank.outcomes.push_back({0, false, "  \n"});
  EXPECT_FALSE(brief::migrate_resend_key(vault.path(), keys, runtime.path(), blank.runner()));
  // One run means that only "get" was started. "delete" must not follow when nothing usable was
  // read, or the old store could lose its key.
  EXPECT_EQ(blank.runs.size(), 1u);
  EXPECT_FALSE(platform::keyring::get(platform::keyring::kOrletResendApiKey, keys));

  RecordingRunner moves;
  // Two answers are queued because a successful move starts the script twice. The newline after
  // the key is trimmed before it is stored.
  moves.outcomes.push_back({0, false, "re_secret\n"});
  moves.outcomes.push_back({0, false, ""});
  EXPECT_TRUE(brief::migrate_resend_key(vault.path(), keys, runtime.path(), moves.runner()));
  EXPECT_EQ(platform::keyring::get(platform::keyring::kOrletResendApiKey, keys), "re_secret");
  // Fatal on purpose, as the lines below index both runs.
  ASSERT_EQ(moves.runs.size(), 2u);
  for (const auto& run : moves.runs) {
    // The script comes from the bundled runtime, while the working folder is the one in the vault,
    // whose secrets are being moved.
    EXPECT_EQ(run.script, runtime.path() / "scripts" / "secret.ts");
    EXPECT_EQ(run.working_dir, vault.path() / ".velkin" / "orlet");
    EXPECT_GT(run.limit.count(), 0);
  }
  // "get" has to come before "delete", as the old copy may only go once its key has been read.
  EXPECT_EQ(moves.runs[0].args, (std::vector<std::string>{"get", "resend-orlet"}));
  EXPECT_EQ(moves.runs[1].args, (std::vector<std::string>{"delete", "resend-orlet"}));
  // The pairs are compared as a whole, so an extra variable handed to the script would fail here
  // too.
  EXPECT_EQ(moves.runs[0].env,
            (brief::routines::env::Pairs{{"VELKIN_ORLET_HOME", (vault / ".velkin/orlet").string()}}));
}

}  // namespace
