// The eight organizer commands by name: their replies, refusals and the
// state file they write.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "organizer/organizer_state.h"
#include "support/temp_dir.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

class OrganizerCommandsTest : public VaultCommandsTest {
 protected:
  OrganizerCommandsTest() {
    host_.states().add<organizer::OrganizerState>(organizer_);
    add_root("default", "home", true);
  }
  std::shared_ptr<organizer::OrganizerState> organizer_ = std::make_shared<organizer::OrganizerState>();
};

TEST_F(OrganizerCommandsTest, RepliesAndRefusals) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string reply;  // the reply's text, or the refusal's sentence
  };
  const std::vector<Case> cases = {
      {"organizer_set_trust", R"({"level":"Tidy"})", "unknown trust level: Tidy"},
      {"organizer_set_trust", R"({"level":"tidy"})", "null"},
      {"organizer_set_brain", R"({"enabled":true})", "null"},
      {"organizer_stop", "{}", "the Librarian isn't running for this vault"},
      {"organizer_run_once", "{}", "the Librarian isn't running for this vault"},
      {"organizer_secure_hints", "{}", "[]"},
      {"organizer_dismiss_secure", R"({"rel":"wiki/README.md"})", "not a reviewable note: wiki/README.md"},
      {"organizer_learn_field", R"({"note":"N1","key":"summary","value":"mine"})", "null"},
      {"organizer_status", "{}",
       R"({"running":false,"trust":"tidy","queued":0,"lastRunAt":null,"lastError":null,"secureSkipped":0,)"
       R"("modelOffline":false,"busy":false})"},
  };
  for (const auto& c : cases) {
    Reply reply = call(c.command, c.args);
    const std::string got = reply ? commands::reply_text(reply) : reply.error();
    EXPECT_EQ(got, c.reply) << c.command << ' ' << c.args;
  }
  EXPECT_NE(testing_support::read_file(tmp_ / "home/.velkin/organizer.json").find("\"summary\": \"mine\""),
            std::string::npos);
  // An argument of the wrong type never reaches the organizer.
  EXPECT_FALSE(call("organizer_set_brain", R"({"enabled":"yes"})"));
}

}  // namespace
