// Which model a pass uses, and the on-device request the organizer sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/provider_table.h"
#include "agents/running_children.h"
#include "base/json.h"
#include "organizer/model_ask.h"
#include "organizer/model_choice.h"
#include "support/fake_model_server.h"

namespace {

using organizer::ModelChoice;
using organizer::ModelSelection;

TEST(OrganizerModelChoice, ProviderOnlyWhenAllowedThenFirstAllowedModel) {
  const std::string first_claude(agents::provider_spec("claude").value()->allowlist.front());
  auto allowed = [](std::string_view, std::string_view model) { return model.starts_with("ok-"); };
  const ModelChoice device{ModelSelection{std::nullopt, "gemma-3-12b-it-qat-4bit"}, "gemma-3-12b-it-qat-4bit"};
  struct Case {
    std::string settings;
    ModelChoice want;
  };
  const std::vector<Case> cases = {
      {"{}", device},
      {"not json", device},
      {R"({"organizerModel":"claude"})", device},
      {R"({"organizerModel":"claude","aiProviders":{"claude":"yes"}})", device},
      {R"({"organizerModel":"claude","aiProviders":{"codex":true}})", device},
      {R"({"organizerModel":"cursor","aiProviders":{"cursor":true}})", device},
      {R"({"organizerModel":" Claude ","aiProviders":{"claude":true},"organizerModelId":"ok-a",
           "providerDefaults":{"claude":"ok-b"}})",
       {ModelSelection{"claude", "ok-a"}, "claude:ok-a"}},
      {R"({"organizerModel":"claude","aiProviders":{"claude":true},"organizerModelId":"no-a",
           "providerDefaults":{"claude":"ok-b"}})",
       {ModelSelection{"claude", "ok-b"}, "claude:ok-b"}},
      {R"({"organizerModel":"claude","aiProviders":{"claude":true},"organizerModelId":"no-a"})",
       {ModelSelection{"claude", first_claude}, "claude:" + first_claude}},
  };
  for (const auto& c : cases) EXPECT_EQ(organizer::choose_model(c.settings, allowed), c.want) << c.settings;
}

TEST(OrganizerModelChoice, OnDeviceAskIsOneJsonPromptWithFixedLimits) {
  testing_support::FakeModelServer server;
  server.set_reply(testing_support::FakeModelServer::R().answer({"{\"area\": \"Projects\"}"}));
  agents::ProviderState providers;
  organizer::DeviceOrAgentAsker asker(providers, server.endpoint());
  auto reply = asker.ask(ModelSelection{std::nullopt, "gemma-3-12b-it-qat-4bit"}, "file this");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "{\"area\": \"Projects\"}");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/generate");
  auto body = base::Json::parse(requests[0].body);
  EXPECT_EQ(body["model"], "gemma-3-12b-it-qat-4bit");
  EXPECT_EQ(body["prompt"], "file this");
  EXPECT_EQ(body["format"], "json");
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["options"]["num_predict"], 512);
  EXPECT_EQ(body["options"]["temperature"], 0);

  server.stop();
  EXPECT_FALSE(asker.ask(ModelSelection{std::nullopt, "gemma-3-12b-it-qat-4bit"}, "again"));
}

}  // namespace
