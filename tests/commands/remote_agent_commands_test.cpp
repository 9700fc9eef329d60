// The remote-agent commands: arguments first, then the relay's state, then
// the development-builds sentence — never the status or a credential.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "platform/secret_store_fake.h"
#include "workspace/remote_agent_state.h"

namespace {

using commands::Json;
using commands::Reply;

constexpr std::string_view kRelayGate = "MCP and agent integrations are available only in development builds";

class RemoteAgentCommandsTest : public ::testing::Test {
 protected:
  Reply call(std::string_view name, const Json& args) {
    Reply reply = dispatcher_.dispatch_and_wait(name, commands::Args(args));
    replies_ += commands::reply_text(reply);
    return reply;
  }

  commands::RecordingHost host_{std::filesystem::path("/config")};
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{host_, table_};
  std::string replies_;
};

TEST_F(RemoteAgentCommandsTest, EveryCommandAnswersTheGateEvenWhenPaired) {
  platform::FakeSecretStore keyring;
  keyring.plant("remote-agent-token",
                R"({"version":2,"relayBase":"https://relay.test","clientToken":"CLIENT-tok","deviceToken":"DEVICE-tok"})");
  auto state = std::make_shared<workspace::remote_agent::RemoteAgentState>(keyring);
  ASSERT_TRUE(state->status()->paired);
  host_.states().add(state);

  const Json relay = {{"relayUrl", "https://relay.test"}};
  const std::vector<std::pair<std::string_view, Json>> calls = {
      {"remote_agent_status", Json::object()}, {"remote_agent_unpair", Json::object()},
      {"remote_agent_stop", Json::object()},   {"remote_agent_start", relay},
      {"remote_agent_pair", relay},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(call(name, args), Reply(std::unexpected(std::string(kRelayGate)))) << name;
  }
  EXPECT_EQ(replies_.find("tok"), std::string::npos) << replies_;
  // The commands leave the state as it was.
  EXPECT_TRUE(state->status()->paired);
  EXPECT_EQ(state->generation(), 0u);
  EXPECT_EQ(keyring.item("remote-agent-token")->find("CLIENT-tok") != std::string::npos, true);
}

TEST_F(RemoteAgentCommandsTest, ArgumentsAndStateAreCheckedFirst) {
  // No state registered: the lookup's sentence.
  const Reply unmanaged = call("remote_agent_status", Json::object());
  ASSERT_FALSE(unmanaged);
  EXPECT_NE(unmanaged.error(), kRelayGate);

  platform::FakeSecretStore keyring;
  host_.states().add(std::make_shared<workspace::remote_agent::RemoteAgentState>(keyring));
  for (std::string_view name : {"remote_agent_start", "remote_agent_pair"}) {
    const Reply missing = call(name, Json::object());
    ASSERT_FALSE(missing) << name;
    EXPECT_NE(missing.error(), kRelayGate) << name;
    EXPECT_NE(missing.error().find("relayUrl"), std::string::npos) << missing.error();
    const Reply wrong = call(name, Json{{"relayUrl", 5}});
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error(), kRelayGate);
  }
}

}  // namespace
