// The remote-agent relay's state: which stored pairings count, what the
// status shows (never a credential), and the stop the vault lifecycle uses.
#include "base/json.h"
#include "workspace/remote_agent_state.h"

#include <gtest/gtest.h>

#include "platform/secret_store_fake.h"

namespace {

using workspace::remote_agent::RemoteAgentState;

constexpr std::string_view kClientSecret = "client-SECRET-123";
constexpr std::string_view kDeviceSecret = "device-SECRET-456";

std::string relay_record(std::string_view members) { return "{" + std::string(members) + "}"; }

TEST(RemoteAgentState, OnlyAVersionTwoPairingWithEveryMemberIsPaired) {
  const std::string tokens = R"("clientToken":"client-SECRET-123","deviceToken":"device-SECRET-456")";
  struct Case {
    const char* why;
    std::optional<std::string> stored;
    std::optional<std::string> relay_url;  // none: not paired
  };
  const std::vector<Case> cases = {
      {"no keyring item", std::nullopt, std::nullopt},
      {"version 2", relay_record(R"("version":2,"relayBase":"https://relay.test",)" + tokens), "https://relay.test/mcp"},
      {"white space around", "\n  " + relay_record(R"("version":2,"relayBase":"https://r",)" + tokens) + "  \n",
       "https://r/mcp"},
      {"unknown member ignored", relay_record(R"("version":2,"relayBase":"https://r","extra":1,)" + tokens),
       "https://r/mcp"},
      {"version 1", relay_record(R"("version":1,"relayBase":"https://r",)" + tokens), std::nullopt},
      {"version 258", relay_record(R"("version":258,"relayBase":"https://r",)" + tokens), std::nullopt},
      {"version as text", relay_record(R"("version":"2","relayBase":"https://r",)" + tokens), std::nullopt},
      {"version negative", relay_record(R"("version":-2,"relayBase":"https://r",)" + tokens), std::nullopt},
      {"no deviceToken", relay_record(R"("version":2,"relayBase":"https://r","clientToken":"c")"), std::nullopt},
      {"relayBase twice", relay_record(R"("version":2,"relayBase":"https://a","relayBase":"https://b",)" + tokens),
       std::nullopt},
      {"relayBase not text", relay_record(R"("version":2,"relayBase":7,)" + tokens), std::nullopt},
      {"trailing text", relay_record(R"("version":2,"relayBase":"https://r",)" + tokens) + " x", std::nullopt},
      {"an array", "[]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    platform::FakeSecretStore keyring;
    if (c.stored) keyring.plant("remote-agent-token", *c.stored);
    RemoteAgentState state(keyring);
    auto status = state.status();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->paired, c.relay_url.has_value());
    EXPECT_EQ(status->relay_url, c.relay_url);
    EXPECT_FALSE(status->active);
    EXPECT_FALSE(status->connected);
    EXPECT_FALSE(status->last_error);
    const std::string shown = workspace::to_json(*status).dump();
    EXPECT_EQ(shown.find("SECRET"), std::string::npos) << shown;
    EXPECT_EQ(state.generation(), 0u);
  }
}

TEST(RemoteAgentState, AKeyringThatCannotBeAskedMeansNotPaired) {
  platform::FakeSecretStore keyring;
  keyring.plant("remote-agent-token", relay_record(R"("version":2,"relayBase":"https://r","clientToken":"c","deviceToken":"d")"));
  keyring.fail_with("The keyring is locked");
  RemoteAgentState state(keyring);
  EXPECT_FALSE(state.status()->paired);
}

TEST(RemoteAgentState, StopRaisesTheSignalAndResetsTheStatus) {
  platform::FakeSecretStore keyring;
  RemoteAgentState state(keyring);
  auto signal = std::make_shared<std::atomic<bool>>(false);
  **state.stop_slot().lock() = signal;

  ASSERT_TRUE(state.stop());
  EXPECT_TRUE(signal->load());
  EXPECT_FALSE(**state.stop_slot().lock());
  EXPECT_EQ(state.generation(), 1u);
  ASSERT_TRUE(state.stop());  // nothing running: still counts a generation
  EXPECT_EQ(state.generation(), 2u);
  EXPECT_FALSE(state.status()->active);
}

TEST(RemoteAgentState, ParsedPairingKeepsTheCredentialsOnlyInTheRecord) {
  auto pairing = workspace::remote_agent::parse_stored_pairing(
      relay_record(R"("version":2,"relayBase":"https://r","clientToken":"client-SECRET-123","deviceToken":"device-SECRET-456")"));
  ASSERT_TRUE(pairing);
  EXPECT_EQ(pairing->client_token, kClientSecret);
  EXPECT_EQ(pairing->device_token, kDeviceSecret);
  const auto status = workspace::remote_agent::initial_status(pairing);
  EXPECT_EQ(workspace::to_json(status).dump(),
            R"({"paired":true,"active":false,"connected":false,"relayUrl":"https://r/mcp","lastError":null})");
}

}  // namespace
