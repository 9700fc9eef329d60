#include "desktop/bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "desktop/bridge_trace.h"
#include "shell/permission_grant.h"
#include "support/temp_dir.h"

namespace {

// Every reply is one line of JSON whatever its text: JSON goes in as it came,
// other text as a value of its own; each line says when it was written.
TEST(BridgeTrace, WritesEachReplyAsOneTimedLine) {
  testing_support::TempDir dir;
  const auto file = dir.path() / "trace.jsonl";
  ::setenv("VELKIN_BRIDGE_TRACE", file.c_str(), 1);
  struct Case {
    std::string text;
    base::OrderedJson reply;
  };
  const std::vector<Case> cases = {
      {R"({"folders":[],"notes":[{"id":"a","title":"x\ny"}]})",
       base::OrderedJson::parse(R"({"folders":[],"notes":[{"id":"a","title":"x\ny"}]})")},
      {"{\n  \"b\": 1\n}", base::OrderedJson{{"b", 1}}},
      {"\"caf\xC3\xA9\"", base::OrderedJson("caf\u00e9")},
      {"\"bad \xFF\"", base::OrderedJson::parse(R"("\"bad \ufffd\"")")},
      {"not json", base::OrderedJson("not json")},
  };
  {
    desktop::BridgeTrace trace;
    ::unsetenv("VELKIN_BRIDGE_TRACE");
    ASSERT_TRUE(trace.enabled());
    for (const Case& c : cases) trace.call("main", "corpus_list", true, c.text);
  }
  std::ifstream in(file);
  std::string line;
  std::size_t i = 0;
  while (std::getline(in, line)) {
    ASSERT_LT(i, cases.size()) << line;
    auto parsed = base::OrderedJson::parse(line, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << line;
    EXPECT_EQ(parsed["cmd"], "corpus_list");
    EXPECT_GT(parsed["at"].get<std::int64_t>(), 1'700'000'000'000) << line;
    EXPECT_EQ(parsed["reply"], cases[i].reply) << line;
    ++i;
  }
  EXPECT_EQ(i, cases.size());
}

// A streamed piece's line tells when the command sent it and when it was
// handed to the page, beside the message itself.
TEST(BridgeTrace, WritesAChannelMessageWithItsSendTime) {
  testing_support::TempDir dir;
  const auto file = dir.path() / "trace.jsonl";
  ::setenv("VELKIN_BRIDGE_TRACE", file.c_str(), 1);
  const std::int64_t sent = desktop::BridgeTrace::now_ms();
  {
    desktop::BridgeTrace trace;
    ::unsetenv("VELKIN_BRIDGE_TRACE");
    ASSERT_TRUE(trace.enabled());
    trace.channel("chat", 7, base::OrderedJson("w1 \"quoted\"\n"), sent);
  }
  std::ifstream in(file);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  auto parsed = base::OrderedJson::parse(line, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << line;
  EXPECT_EQ(parsed["kind"], "channel");
  EXPECT_EQ(parsed["window"], "chat");
  EXPECT_EQ(parsed["channel"], 7);
  EXPECT_EQ(parsed["message"], "w1 \"quoted\"\n");
  EXPECT_EQ(parsed["sent"], sent);
  EXPECT_GE(parsed["at"].get<std::int64_t>(), sent);
  EXPECT_FALSE(std::getline(in, line)) << line;
}

TEST(Bridge, OnlyOurOwnPagesMayCall) {
  EXPECT_TRUE(desktop::bridge_allowed_for("velkin-app://localhost/index.html?window=quick"));
  for (const char* uri : {"https://example.com/", "velkin-app://evil/index.html", "velkin-app://localhost",
                          "asset://localhost/%2Ftmp%2Fa.html", "about:blank", ""}) {
    EXPECT_FALSE(desktop::bridge_allowed_for(uri)) << uri;
  }
}

TEST(Bridge, AdmitsByThePageAndWindowOfTheCall) {
  auto authority = shell::build_permission_authority();
  ASSERT_TRUE(authority) << authority.error();
  const shell::ResolvedPermissions& tables = authority->resolved;
  const char* ours = "velkin-app://localhost/index.html?window=main";
  EXPECT_EQ(desktop::admit_bridge_call(tables, "corpus_search", "main", ours), shell::CallKind::AppCommand);
  EXPECT_EQ(desktop::admit_bridge_call(tables, "plugin:window|start_dragging", "quick", ours),
            shell::CallKind::BuiltinOperation);
  // Not one of our windows: its own commands only.
  EXPECT_EQ(desktop::admit_bridge_call(tables, "plugin:app|version", "other", ours).error(),
            "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(desktop::admit_bridge_call(tables, "plugin:window|close", "main", ours).error(),
            "Command plugin:window|close not allowed by ACL");
  // A page that is not ours calls nothing, not even the application's commands.
  for (const char* uri : {"https://example.com/", "asset://localhost/%2Ftmp%2Fa.html", "about:blank", ""}) {
    for (const char* name : {"corpus_search", "quit_flush_done", "plugin:event|listen", "plugin:app|version"}) {
      auto refused = desktop::admit_bridge_call(tables, name, "main", uri);
      ASSERT_FALSE(refused) << uri << " " << name;
      EXPECT_EQ(refused.error(), std::string("Command ") + name + " not allowed by ACL");
    }
  }
}

TEST(Bridge, ChannelsCarryTheCallingWindow) {
  base::OrderedJson args = {{"onEvent", {{"__velkinChannel", 7}, {"window", "main"}}},
                            {"text", "x"},
                            {"nested", {{"inner", {{"__velkinChannel", 8}}}}}};
  base::OrderedJson stamped = desktop::stamp_channels(args, "quick");
  // A page cannot aim another window's channel: the stamp replaces its claim.
  EXPECT_EQ(stamped["onEvent"]["window"], "quick");
  EXPECT_EQ(stamped["onEvent"]["__velkinChannel"], 7);
  EXPECT_EQ(stamped["text"], "x");
  EXPECT_FALSE(stamped["nested"]["inner"].contains("window"));
  EXPECT_EQ(desktop::stamp_channels(base::OrderedJson(nullptr), "main"), base::OrderedJson(nullptr));
}

}  // namespace
