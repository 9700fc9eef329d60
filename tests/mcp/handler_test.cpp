// The JSON-RPC side of the handler: ids, methods, notifications, the request
// size guard, and how tool results and tool failures are shaped.
#include "mcp/mcp_handler.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using base::Json;

// A handler whose tools see a private empty vault.
class McpHandler : public ::testing::Test {
 protected:
  McpHandler() {
    // The id in the front matter, 01PLAN, is what the tests pass to velkin_read_note; the word
    // "milk" is there for the search.
    vault_.write("Inbox/plan.md", "---\nid: 01PLAN\n---\n# Plan\n\nmilk\n");
    context_.environment.emplace();
    // Points the tools at the temporary vault, so the notes they read or create stay inside it.
    context_.environment->corpus_root = vault_.path().string();
  }
  // An empty optional means that the handler sends no reply at all, which is different from a
  // reply holding null.
  std::optional<Json> handle(const Json& request) { return mcp::handle_mcp_request(request, context_); }
  Json call(const Json& params, const Json& id = 7) {
    auto reply = handle(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}});
    // ASSERT_TRUE can't be used in a function that returns a value, so the test goes on after a
    // failure. The check in the next line then keeps it from reading a reply that isn't there.
    EXPECT_TRUE(reply);
    return reply ? reply->at("result") : Json();
  }

  // The test framework builds a new fixture for each test, so a note created in one is not seen by
  // the next.
  testing_support::TempDir vault_;
  mcp::ToolContext context_;
};

// Builds the expected reply around the given id. Objects are compared by content, so adding the id
// last makes no difference.
Json method_not_found(const Json& id) {
  Json reply = Json::parse(R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found"}})");
  reply["id"] = id;
  return reply;
}

TEST_F(McpHandler, IdsComeBackUnchangedWhateverTheirType) {
  // Booleans, arrays and objects aren't valid ids in JSON-RPC, but the handler hands them back
  // like the others.
  for (const Json& id : {Json("abc"), Json(42), Json(-1.5), Json(nullptr), Json(true), Json::array({1}),
                         Json{{"k", "v"}}}) {
    auto reply = handle(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", Json::object()}}));
  }
  // No id is not a notification: answered with a null id, members in key order.
  auto reply = handle(Json{{"method", "ping"}});
  ASSERT_TRUE(reply);
  // Compared as text because equality of objects wouldn't show the order of the members.
  EXPECT_EQ(base::compact(*reply), R"({"id":null,"jsonrpc":"2.0","result":{}})");
}

TEST_F(McpHandler, MethodsAreMatchedExactly) {
  struct Case {
    Json request;
    bool replies;
    Json id;
  };
  // What silences the handler is the prefix "notifications/" with its slash: the bare word is
  // answered, the prefix with nothing after it isn't, and an id, like the 5, doesn't bring a
  // reply. A batch array isn't unpacked, so its inner id 9 is lost and the reply has null. In the
  // rows without a reply the id column is unused.
  const std::vector<Case> cases = {
      {Json{{"id", 1}, {"method", "Ping"}}, true, 1},
      {Json{{"id", 1}, {"method", "TOOLS/LIST"}}, true, 1},
      {Json{{"id", 2}, {"method", "resources/list"}}, true, 2},
      {Json{{"id", 2}, {"method", "prompts/list"}}, true, 2},
      {Json{{"id", 3}, {"method", ""}}, true, 3},
      {Json{{"id", 3}, {"method", 5}}, true, 3},
      {Json{{"id", 3}}, true, 3},
      {Json{{"id", 4}, {"method", "notifications"}}, true, 4},
      {Json::array({Json{{"id", 9}, {"method", "ping"}}}), true, nullptr},
      {Json("ping"), true, nullptr},
      {Json{{"id", 5}, {"method", "notifications/initialized"}}, false, nullptr},
      {Json{{"method", "notifications/cancelled"}, {"params", {{"requestId", 1}}}}, false, nullptr},
      {Json{{"method", "notifications/"}}, false, nullptr},
  };
  for (const auto& c : cases) {
    auto reply = handle(c.request);
    // The arguments are printed because one line serves the whole table.
    ASSERT_EQ(reply.has_value(), c.replies) << c.request;
    if (reply) {
      EXPECT_EQ(*reply, method_not_found(c.id)) << c.request;
    }
  }
}

TEST_F(McpHandler, VersionMemberIsNotRead) {
  for (const Json& request : {Json{{"id", 1}, {"method", "ping"}}, Json{{"jsonrpc", "1.0"}, {"id", 1}, {"method", "ping"}},
                              Json{{"jsonrpc", 2}, {"id", 1}, {"method", "ping"}}}) {
    auto reply = handle(request);
    ASSERT_TRUE(reply);
    // The reply names its own version, even for a request that said "1.0" or the number 2.
    EXPECT_EQ(reply->at("jsonrpc"), "2.0");
    EXPECT_TRUE(reply->contains("result")) << request;
  }
}

TEST_F(McpHandler, RequestSizeGuardCountsTheCompactForm) {
  // Padding in an ignored member brings the compact text to an exact size.
  auto sized = [](const Json& base_request, std::size_t size) {
    Json request = base_request;
    request["pad"] = "";
    // Measured with the empty member already in place, so its name, quotes and comma are counted.
    // Each x then adds exactly one byte. The ping below is 53 bytes bare, so it gets 255947 of
    // them to reach 256000.
    const std::size_t bare = base::compact(request).size();
    // The wanted size must not be below the bare one, because the unsigned subtraction would wrap
    // around to a huge length.
    request["pad"] = std::string(size - bare, 'x');
    EXPECT_EQ(base::compact(request).size(), size);
    return request;
  };
  const Json ping{{"jsonrpc", "2.0"}, {"id", "big"}, {"method", "ping"}};
  // The limit itself is still allowed; one byte more, below, is refused.
  auto at_limit = handle(sized(ping, 256000));
  ASSERT_TRUE(at_limit);
  EXPECT_TRUE(at_limit->contains("result"));

  const Json too_large =
      Json::parse(R"({"jsonrpc":"2.0","id":"big","error":{"code":-32600,"message":"request exceeds the 256 KB limit"}})");
  // The refusal still carries the request's id, so the client can tell which call was too large.
  EXPECT_EQ(handle(sized(ping, 256001)), too_large);
  // Even a notification is answered, and no tool runs.
  auto notification = handle(sized(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, 256001));
  ASSERT_TRUE(notification);
  EXPECT_EQ(notification->at("/error/code"_json_pointer), -32600);
  EXPECT_EQ(notification->at("id"), nullptr);
  // Within the limit this request would create a note, which makes it suitable for showing that
  // the guard comes first.
  const Json create{{"id", "big"},
                    {"method", "tools/call"},
                    {"params", {{"name", "velkin_create_note"}, {"arguments", {{"title", "Huge"}}}}}};
  EXPECT_EQ(handle(sized(create, 256001))->at("/error/code"_json_pointer), -32600);
  // The error code alone wouldn't prove that the tool didn't run; the absent note does.
  EXPECT_FALSE(std::filesystem::exists(vault_ / "Inbox/Huge.md"));
}

TEST_F(McpHandler, ToolResultsCarryTextAndStructuredContent) {
  Json result = call(Json{{"name", "velkin_read_note"}, {"arguments", {{"id", "01PLAN"}}}});
  EXPECT_EQ(result.at("isError"), false);
  ASSERT_EQ(result.at("content").size(), 1u);
  EXPECT_EQ(result.at("/content/0/type"_json_pointer), "text");
  const std::string text = result.at("/content/0/text"_json_pointer);
  // The text is the same data in written form, for clients that read only the content list.
  EXPECT_EQ(Json::parse(text), result.at("structuredContent"));
  EXPECT_EQ(text, base::pretty(result.at("structuredContent"))) << "two-space indentation, keys in order";
  // The front matter isn't part of the body, while the blank line and the final line break are
  // kept.
  EXPECT_EQ(result.at("/structuredContent/note/body"_json_pointer), "# Plan\n\nmilk\n");

  // A tool returning an array: structuredContent is that array.
  Json search = call(Json{{"name", "velkin_search"}, {"arguments", {{"query", "milk"}}}});
  EXPECT_TRUE(search.at("structuredContent").is_array());
}

TEST_F(McpHandler, ToolFailuresAreResultsNotProtocolErrors) {
  struct Case {
    Json params;
    std::string text;
  };
  // A name that isn't a string counts as empty, hence nothing after the colon. Arguments sent as
  // an array count as absent, and the number 42 isn't turned into text, so these also end in "id
  // is required".
  const std::vector<Case> cases = {
      {Json{{"name", 12}, {"arguments", Json::object()}}, "Error: unknown tool: "},
      {Json{{"arguments", Json::object()}}, "Error: unknown tool: "},
      {Json{{"name", "velkin_delete_note"}}, "Error: unknown tool: velkin_delete_note"},
      {Json{{"name", "VELKIN_STATUS"}}, "Error: unknown tool: VELKIN_STATUS"},
      {Json{{"name", "velkin_read_note"}}, "Error: id is required"},
      {Json{{"name", "velkin_read_note"}, {"arguments", Json::array({"01PLAN"})}}, "Error: id is required"},
      {Json{{"name", "velkin_read_note"}, {"arguments", {{"id", 42}}}}, "Error: id is required"},
      {Json("not params"), "Error: unknown tool: "},
  };
  for (const auto& c : cases) {
    Json result = call(c.params, "x");
    // The whole result is compared, which also shows that a failure carries no structuredContent.
    EXPECT_EQ(result, (Json{{"content", Json::array({Json{{"type", "text"}, {"text", c.text}}})}, {"isError", true}}))
        << c.params;
  }
  // Without an id, a tools/call still runs and is answered with a null id.
  auto reply = handle(Json{{"method", "tools/call"}, {"params", {{"name", "velkin_list"}}}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("id"), nullptr);
  // A false value, and not just a reply, shows that the tool ran and succeeded.
  EXPECT_EQ(reply->at("/result/isError"_json_pointer), false);
}

TEST_F(McpHandler, RepliesAreKeyOrdered) {
  EXPECT_EQ(base::compact(mcp::rpc_error("a", -32601, "method not found")),
            R"({"error":{"code":-32601,"message":"method not found"},"id":"a","jsonrpc":"2.0"})");
  // The members are given as b, then a, and come out sorted, nested ones included.
  EXPECT_EQ(base::compact(mcp::rpc_result(1, Json{{"b", 1}, {"a", 2}})),
            R"({"id":1,"jsonrpc":"2.0","result":{"a":2,"b":1}})");
  Json failed = call(Json{{"name", "nope"}});
  EXPECT_EQ(base::compact(failed), R"({"content":[{"text":"Error: unknown tool: nope","type":"text"}],"isError":true})");
}

}  // namespace
