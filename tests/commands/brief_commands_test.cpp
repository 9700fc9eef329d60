// The sixteen orlet_ commands by name: arguments are read first in every
// build; a release build then answers the development-builds sentence and
// touches nothing; the Check build's test switch reaches the bodies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/keyring_secrets.h"
#include "platform/secret_store_fake.h"
#include "support/scoped_env.h"
#include "vault_fixture.h"

namespace {

using vault_commands_test::Json;

// Compared as a whole sentence in the release test, and used in the development test to recognise
// a build that has no switch.
constexpr const char* kOrletRefusal = "Orlet is available only in development builds";

// Carries all the fields decoding needs, so a call with it gets past argument reading and the
// answer comes from what follows. It is spliced as raw JSON into an argument object.
const char* kPalette = R"({"background":"#000000","surface":"#111111","text":"#eeeeee","muted":"#999999","accent":"#d9a868","rule":"#222222"})";
// Complete but blank: the fields must be present for decoding, while empty values are accepted at
// that stage.
const char* kSettings = R"({"emailFrom":"","emailTo":[],"signalBot":"","signalOwner":"","signalOwnerUuid":""})";

// Gives the commands a fake secret store, a vault root called `default` and a home and
// configuration folder inside the temporary folder. The members below are initialised before the
// constructor body runs, so `keys_` already points at the store when it is handed over.
class BriefCommandsTest : public vault_commands_test::VaultCommandsTest {
 protected:
  BriefCommandsTest() {
    // The host and the test share one store through the pointer, so a test can seed a key and
    // later see what a command did to it.
    host_.states().add<platform::SecretStore>(keys_);
    add_root("default", "vault");
    env_.set("HOME", (tmp_ / "home").string());
    // The development test looks for the shared defaults below this folder, so the path here and
    // the one checked there must stay in step.
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
  }

  // Has to satisfy both argument decoding and the checks of the command body. `"UTC"` occurs once
  // in the text, and the development test relies on that when it swaps the timezone for a blank
  // one.
  std::string valid_config() const {
    // The snapshot's own configuration, which a development build returns.
    return R"({"version":1,"timezone":"UTC","deliveryTimes":{"morning":"07:00","lunch":"12:00","night":"18:00"},
      "leadMinutes":30,"leadOverrides":{},"briefModel":"m","modelPolicy":{"primary":"m","fallbacks":[]},
      "routines":[
        {"id":"morning","label":"M","kind":"brief","enabled":true,"schedule":{"kind":"dailyAt","hhmm":"07:00","leadMinutes":30},"lanes":[]},
        {"id":"lunch","label":"L","kind":"brief","enabled":true,"schedule":{"kind":"dailyAt","hhmm":"12:00","leadMinutes":30},"lanes":[]},
        {"id":"night","label":"N","kind":"brief","enabled":true,"schedule":{"kind":"dailyAt","hhmm":"18:00","leadMinutes":30},"lanes":[]},
        {"id":"creators","label":"C","kind":"creators","enabled":true,"schedule":{"kind":"everySecs","secs":3600},"lanes":[]},
        {"id":"watchers","label":"W","kind":"watchers","enabled":true,"schedule":{"kind":"everySecs","secs":1800},"lanes":[]},
        {"id":"doctor","label":"D","kind":"doctor","enabled":true,"schedule":{"kind":"everySecs","secs":1800},"lanes":[]},
        {"id":"signal","label":"S","kind":"signal","enabled":true,"schedule":{"kind":"alwaysOn"},"lanes":[]}]})";
  }

  std::shared_ptr<platform::FakeSecretStore> keys_ = std::make_shared<platform::FakeSecretStore>();
  testing_support::ScopedEnv env_;
};

#ifndef VELKIN_DEVELOPMENT_BUILD
TEST_F(BriefCommandsTest, ReleaseBuildRefusesAfterReadingArguments) {
  // Clears the switch so that a value already set in the surrounding environment cannot turn the
  // refusals into real runs.
  env_.set("VELKIN_TEST_DEVELOPMENT_BUILD", std::nullopt);
  // Seeded before the table runs, so the last check can show that neither the store row with
  // `re_new` nor the remove row reached the keyring.
  ASSERT_TRUE(platform::keyring::set(platform::keyring::kOrletResendApiKey, "re_kept", *keys_));
  struct Case {
    const char* command;
    std::string args;
    std::string answer;  // empty: the refusal
  };
  const std::string config = valid_config();
  // Rows with bad arguments expect the decoding sentence, not the refusal, which proves that
  // arguments are read first. `text` of the brief skill is optional: null and a missing key both
  // get as far as the refusal, while the integer 3 fails to decode.
  const Case cases[] = {
      {"orlet_snapshot", "{}", ""},
      {"orlet_write_config", R"({"config":)" + config + "}", ""},
      {"orlet_write_config", R"({"config":{"version":1}})",
       "invalid args `config` for command `orlet_write_config`: missing field `timezone`"},
      {"orlet_write_watchlist", R"({"markdown":"# W"})", ""},
      {"orlet_write_watchlist", "{}",
       "invalid args `markdown` for command `orlet_write_watchlist`: command orlet_write_watchlist missing required "
       "key markdown"},
      {"orlet_backfill_watchlist", "{}", ""},
      {"orlet_brief_skill", "{}", ""},
      {"orlet_write_brief_skill", R"({"text":null})", ""},
      {"orlet_write_brief_skill", "{}", ""},
      {"orlet_write_brief_skill", R"({"text":3})",
       "invalid args `text` for command `orlet_write_brief_skill`: invalid type: integer `3`, expected a string"},
      {"orlet_write_pdf_palette", std::string(R"({"palette":)") + kPalette + "}", ""},
      {"orlet_write_pdf_palette", R"({"palette":{"background":"#000000"}})",
       "invalid args `palette` for command `orlet_write_pdf_palette`: missing field `surface`"},
      {"orlet_delivery_settings", "{}", ""},
      {"orlet_write_delivery_settings", std::string(R"({"settings":)") + kSettings + "}", ""},
      {"orlet_write_delivery_settings", R"({"settings":{"emailFrom":""}})",
       "invalid args `settings` for command `orlet_write_delivery_settings`: missing field `emailTo`"},
      {"orlet_test_email", "{}", ""},
      {"orlet_test_signal", "{}", ""},
      {"orlet_store_resend_key", R"({"value":"re_new"})", ""},
      {"orlet_store_resend_key", R"({"value":1})",
       "invalid args `value` for command `orlet_store_resend_key`: invalid type: integer `1`, expected a string"},
      {"orlet_remove_resend_key", "{}", ""},
      {"orlet_retire_legacy", "{}", ""},
      {"orlet_takeover", "{}", ""},
      {"orlet_import_legacy", "{}", ""},
  };
  // Commands appear in several rows, so the names are gathered in a set to count each one once.
  std::set<std::string> seen;
  for (const Case& c : cases) {
    seen.insert(c.command);
    EXPECT_EQ(call(c.command, c.args), vault_commands_test::failure(c.answer.empty() ? kOrletRefusal : c.answer)) << c.command;
  }
  // Guards against a command dropping out of the table; adding a command needs a row and a higher
  // number here.
  EXPECT_EQ(seen.size(), 16u);
  // The rows include writes with valid arguments, so these paths would be where a body that ran
  // despite the refusal leaves its traces.
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "vault/.velkin/routines"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "vault/.velkin/orlet"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "vault/wiki/reference/watchlist.md"));
  EXPECT_EQ(platform::keyring::get(platform::keyring::kOrletResendApiKey, *keys_), "re_kept");
}
#endif

TEST_F(BriefCommandsTest, DevelopmentBuildRunsTheBodies) {
  env_.set("VELKIN_TEST_DEVELOPMENT_BUILD", "1");
  auto snapshot = call("orlet_snapshot");
  // The refusal is the sole reason to skip. Any other failure goes on to the assertion and is
  // reported with its sentence.
  if (!snapshot && snapshot.error() == kOrletRefusal) GTEST_SKIP() << "this build has no development switch";
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ((*snapshot)["source"], "empty");

  // A palette with nowhere to go is a failure, not a silent success.
  Reply palette = call("orlet_write_pdf_palette", std::string(R"({"palette":)") + kPalette + "}");
  // The order matters: no configuration has been written yet, so the palette has no place to be
  // stored. The same call is repeated after the configuration is saved and then succeeds.
  ASSERT_FALSE(palette);
  EXPECT_TRUE(palette.error().starts_with("Orlet has no readable configuration"));

  std::string bad = valid_config();
  // The five characters replaced include both quotes, and the new text brings its own, so the JSON
  // stays well formed. Decoding passes and the blank timezone is refused by the body.
  bad.replace(bad.find("\"UTC\""), 5, "\"  \"");
  EXPECT_EQ(call("orlet_write_config", R"({"config":)" + bad + "}"), vault_commands_test::failure("Orlet timezone is invalid"));
  // Checked before the valid write below, since after it a file left behind by the refused one
  // could no longer be told apart.
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "vault/.velkin/routines/config.json"));
  Reply written = call("orlet_write_config", R"({"config":)" + valid_config() + "}");
  ASSERT_TRUE(written) << written.error();
  // The source was `empty` in the first snapshot; a successful write makes it `velkin`.
  EXPECT_EQ((*written)["source"], "velkin");
  EXPECT_TRUE(std::filesystem::exists(tmp_ / "config/com.velkin.app/orlet-shared-defaults/config.json"));
  EXPECT_EQ(call("orlet_write_pdf_palette", std::string(R"({"palette":)") + kPalette + "}"), Reply(Json(nullptr)));

  // A key of blanks alone counts as empty, while one with blanks around it is accepted in the next
  // call.
  EXPECT_EQ(call("orlet_store_resend_key", R"({"value":"  "})"), vault_commands_test::failure("the key is empty"));
  EXPECT_EQ(call("orlet_store_resend_key", R"({"value":" re_123 "})"), Reply(Json(nullptr)));
  Reply settings = call("orlet_delivery_settings");
  ASSERT_TRUE(settings);
  // The settings reply tells that a key is present through a flag; the key itself is then looked
  // up in the shared fake store after removal.
  EXPECT_EQ((*settings)["resendKeyConfigured"], true);
  EXPECT_EQ(call("orlet_remove_resend_key"), Reply(Json(nullptr)));
  EXPECT_FALSE(platform::keyring::get(platform::keyring::kOrletResendApiKey, *keys_));

  // No Signal numbers have been saved at this point, so the command stops at this sentence.
  EXPECT_EQ(call("orlet_test_signal"),
            vault_commands_test::failure("Enter the Signal bot and owner numbers before sending a test message."));
  Reply skill = call("orlet_write_brief_skill", R"({"text":"Be brief."})");
  ASSERT_TRUE(skill);
  EXPECT_EQ((*skill)["isCustom"], true);
  Reply takeover = call("orlet_takeover");
  ASSERT_TRUE(takeover);
  EXPECT_EQ((*takeover)["scheduler"], "velkin");
  // The home folder lies in the temporary folder and nothing in this test puts an older
  // installation there.
  EXPECT_EQ(call("orlet_import_legacy"), vault_commands_test::failure("There is no older Orlet installation to import."));
}

}  // namespace
