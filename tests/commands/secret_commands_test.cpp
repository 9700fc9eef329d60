// The front end's keyring secrets reached by command name, on an in-memory
// keyring.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "platform/secret_store_fake.h"

namespace {

using commands::Json;
using commands::Reply;

Reply failure(std::string sentence) { return Reply(std::unexpected(std::move(sentence))); }

class SecretCommandsTest : public ::testing::Test {
 protected:
  SecretCommandsTest() { host_.states().add<platform::SecretStore>(store_); }

  Reply call(std::string_view name, const Json& args) {
    Reply reply = dispatcher_.dispatch_and_wait(name, commands::Args(args));
    replies_ += commands::reply_text(reply);
    return reply;
  }

  std::shared_ptr<platform::FakeSecretStore> store_ = std::make_shared<platform::FakeSecretStore>();
  commands::RecordingHost host_{std::filesystem::path("/config")};
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{host_, table_};
  std::string replies_;  // every reply's text, to look for values in
};

TEST_F(SecretCommandsTest, StoreTestAndDeleteWithoutEverReplyingAValue) {
  const Reply ok = Reply(Json(nullptr));
  const Json brave = {{"name", "brave-search-api-key"}};
  EXPECT_EQ(call("secret_exists", brave), Reply(Json(false)));

  EXPECT_EQ(call("secret_store", {{"name", "brave-search-api-key"}, {"value", "  BSA-secret-1 \n"}}), ok);
  EXPECT_EQ(store_->item("brave-search-api-key"), "BSA-secret-1");
  EXPECT_EQ(call("secret_exists", brave), Reply(Json(true)));

  EXPECT_EQ(call("secret_store", {{"name", "brave-search-api-key"}, {"value", "   "}}), failure("the key is empty"));
  EXPECT_EQ(store_->item("brave-search-api-key"), "BSA-secret-1");

  // A keyring that refuses: its sentence, never the value, and the old value stays.
  store_->fail_with("Cannot create an item in a locked collection");
  EXPECT_EQ(call("secret_store", {{"name", "brave-search-api-key"}, {"value", "BSA-secret-2"}}),
            failure("Cannot create an item in a locked collection"));
  store_->fail_with(std::nullopt);
  EXPECT_EQ(store_->item("brave-search-api-key"), "BSA-secret-1");

  EXPECT_EQ(call("secret_exists", {{"name", "orlet-resend-api-key"}}), Reply(Json(false)));
  EXPECT_EQ(call("secret_delete", brave), ok);
  EXPECT_EQ(call("secret_delete", brave), ok);
  EXPECT_EQ(call("secret_exists", brave), Reply(Json(false)));

  EXPECT_EQ(replies_.find("BSA-secret"), std::string::npos) << replies_;
}

TEST_F(SecretCommandsTest, OnlyTheFrontEndsTwoNamesAreManaged) {
  store_->plant("remote-agent-token", "pairing-record");
  for (std::string_view name : {"remote-agent-token", "Brave-search-api-key", "brave_search_api_key", ""}) {
    SCOPED_TRACE(name);
    const Reply refused = failure("unknown webview secret \"" + std::string(name) + "\"");
    EXPECT_EQ(call("secret_store", {{"name", name}, {"value", "v"}}), refused);
    EXPECT_EQ(call("secret_exists", {{"name", name}}), refused);
    EXPECT_EQ(call("secret_delete", {{"name", name}}), refused);
  }
  EXPECT_EQ(store_->item("remote-agent-token"), "pairing-record");
  EXPECT_EQ(store_->size(), 1u);

  EXPECT_EQ(call("secret_store", {{"name", "orlet-resend-api-key"}}),
            failure("invalid args `value` for command `secret_store`: command secret_store missing required key "
                    "value"));
  EXPECT_EQ(call("secret_exists", {{"name", 7}}),
            failure("invalid args `name` for command `secret_exists`: invalid type: integer `7`, expected a string"));
}

}  // namespace
