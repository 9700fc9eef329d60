// Replies written as JSON text beforehand are sent unchanged.
#include <gtest/gtest.h>

#include "commands/reply.h"
#include "base/json.h"

namespace {

using Json = base::OrderedJson;

TEST(RawJsonReply, TextIsSentAsWrittenAndOtherBinariesAreNotText) {
  const std::string text = R"({"b":1,"a":[true,null]})";
  Json value = commands::raw_json(text);
  EXPECT_EQ(commands::raw_json_text(value), std::optional<std::string_view>(text));
  EXPECT_EQ(commands::reply_text(commands::Reply(value)), text);

  EXPECT_FALSE(commands::raw_json_text(Json::binary({1, 2, 3})));
  EXPECT_FALSE(commands::raw_json_text(Json::binary({1, 2, 3}, 7)));
  EXPECT_FALSE(commands::raw_json_text(Json("text")));
}

}  // namespace
