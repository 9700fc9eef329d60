// The on-device chat model list and the locality test that decides whether
// a secure note may reach a model.
#include "base/json.h"
#include "organizer/chat_models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

TEST(EndpointIsLocal, LoopbackHostsOnly) {
  struct Case {
    std::string_view endpoint;
    bool local;
  };
  const std::vector<Case> cases = {
      {"http://localhost:11435", true},
      {"  https://LocalHost/v1  ", true},
      {"http://127.9.8.7:80", true},
      {"http://[::1]:8080/x", true},
      {"http://user@localhost", true},
      {"http://localhost@evil.example", false},
      {"http://::1:8080", false},
      {"http://0.0.0.0:11435", false},
      {"http://localhost.:11435", false},
      {"HTTP://localhost", false},
      {"ftp://localhost", false},
      {"http://128.0.0.1", false},
      {"http://[::2]", false},
      {"http://example.com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(organizer::chat::endpoint_is_local(c.endpoint), c.local) << c.endpoint;
}

class ChatModelsTest : public ::testing::Test {
 protected:
  ChatModelsTest() { env_.set("HOME", tmp_.path().string()); }
  void registry(std::string_view text) { tmp_.write(".tavrin/ai/registry.json", text); }

  testing_support::TempDir tmp_;
  testing_support::ScopedEnv env_;
};

TEST_F(ChatModelsTest, WithoutARegistryTheBuiltInModelIsTheOnlyLocalOne) {
  EXPECT_FALSE(organizer::chat::load_chat_models());
  EXPECT_TRUE(organizer::chat::model_is_local("gemma-3-12b-it-qat-4bit", "http://localhost:11435/"));
  // Another spelling of the same address is another endpoint.
  EXPECT_FALSE(organizer::chat::model_is_local("gemma-3-12b-it-qat-4bit", "http://127.0.0.1:11435"));
  EXPECT_FALSE(organizer::chat::model_is_local("other", "http://localhost:11435"));
  registry(R"({"models":[{"kind":"llm-chat","id":"m"}]})");  // no "providers": counts as absent
  EXPECT_FALSE(organizer::chat::load_chat_models());
}

TEST_F(ChatModelsTest, RegisteredModelsAreLocalOnlyForOnDeviceProviders) {
  registry(R"({
    "providers": {
      "llamacpp": {"endpoint": "http://127.0.0.1:8080/", "api": "openai-compatible", "default": true},
      "ollama": {"endpoint": "http://localhost:11434"},
      "cloudy": {"endpoint": "http://localhost:9999", "default": true}
    },
    "models": [
      {"kind": "embedding", "id": "emb"},
      {"kind": "LLM-chat", "id": "capital"},
      {"kind": "llm-chat", "id": "llama", "provider": "llamacpp"},
      {"kind": "llm-chat", "id": "olla", "provider": "ollama", "vision": true},
      {"kind": "llm-chat", "id": "cloud", "provider": "cloudy"},
      {"kind": "llm-chat", "id": "bare"}
    ]})");
  auto models = organizer::chat::load_chat_models();
  ASSERT_TRUE(models);
  std::vector<std::string> ids;
  for (const auto& model : *models) ids.push_back(model.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"llama", "olla", "cloud", "bare"}));
  EXPECT_EQ((*models)[0].api, "openai");
  EXPECT_TRUE((*models)[0].is_default);
  EXPECT_FALSE((*models)[2].is_default);  // only the first model of a default provider
  EXPECT_EQ((*models)[3].label, "bare \u00b7 MLX");
  EXPECT_EQ((*models)[3].endpoint, "http://localhost:11435");

  EXPECT_TRUE(organizer::chat::model_is_local("llama", "http://127.0.0.1:8080"));
  EXPECT_TRUE(organizer::chat::model_is_local("olla", "http://localhost:11434///"));
  EXPECT_FALSE(organizer::chat::model_is_local("cloud", "http://localhost:9999"));
  EXPECT_FALSE(organizer::chat::model_is_local("llama", "http://localhost:8080"));
  EXPECT_FALSE(organizer::chat::model_is_local("gemma-3-12b-it-qat-4bit", "http://localhost:11435"));
}

}  // namespace
