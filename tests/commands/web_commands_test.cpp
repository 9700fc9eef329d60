// web_fetch and web_search reached by command name: argument reading and the
// refusals that come before anything leaves the machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "platform/secret_store_fake.h"

namespace {

using commands::Json;
using commands::Reply;

Reply refused(std::string sentence) { return Reply(std::unexpected(std::move(sentence))); }

class WebCommandsTest : public ::testing::Test {
 protected:
  WebCommandsTest() { host_.states().add<platform::SecretStore>(keys_); }

  Reply call(std::string_view name, const Json& args) {
    return dispatcher_.dispatch_and_wait(name, commands::Args(args));
  }

  std::shared_ptr<platform::FakeSecretStore> keys_ = std::make_shared<platform::FakeSecretStore>();
  commands::RecordingHost host_{std::filesystem::path("/config")};
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{host_, table_};
};

TEST_F(WebCommandsTest, FetchRefusesBeforeSending) {
  EXPECT_EQ(call("web_fetch", {{"url", "file:///etc/passwd"}}), refused("web_fetch needs an http(s) URL."));
  EXPECT_EQ(call("web_fetch", {{"url", "http://127.0.0.1:43111/rpc"}, {"maxChars", nullptr}}),
            refused("blocked: 127.0.0.1 is a private/reserved address."));
  EXPECT_EQ(call("web_fetch", {{"url", "http://metadata.google.internal/"}}),
            refused("blocked host: metadata.google.internal — web_fetch reaches the public internet only."));
  EXPECT_EQ(call("web_fetch", {{"url", "https://example.com/"}, {"maxChars", -1}}),
            refused("invalid args `maxChars` for command `web_fetch`: invalid value: integer `-1`, expected u64"));
  EXPECT_EQ(call("web_fetch", {{"url", "https://example.com/"}, {"maxChars", 1.5}}),
            refused("invalid args `maxChars` for command `web_fetch`: invalid type: floating point `1.5`, expected u64"));
  EXPECT_EQ(call("web_fetch", Json::object()),
            refused("invalid args `url` for command `web_fetch`: command web_fetch missing required key url"));
}

TEST_F(WebCommandsTest, SearchArgumentsAndKey) {
  EXPECT_EQ(call("web_search", {{"provider", "brave"}, {"query", "  "}}), Reply(Json::array()));
  EXPECT_EQ(commands::reply_text(call("web_search", {{"provider", "brave"}, {"query", "weather"}, {"limit", 3u}})),
            commands::reply_text(refused("Brave Search API key missing. Add your key in Settings → Connections → Web research.")));
  EXPECT_EQ(call("web_search", {{"provider", "duckduckgo"}, {"query", "-----BEGIN RSA PRIVATE KEY-----"}}),
            refused("blocked: that query carries private content — not sending it to the web."));
  Reply bing = call("web_search", {{"provider", "bing"}, {"query", "x"}});
  ASSERT_FALSE(bing);
  EXPECT_EQ(bing.error(),
            "invalid args `provider` for command `web_search`: unknown variant `bing`, expected `duckduckgo` or "
            "`brave`");
  EXPECT_FALSE(call("web_search", {{"provider", "duckduckgo"}, {"query", "x"}, {"limit", -2}}));
}

}  // namespace
