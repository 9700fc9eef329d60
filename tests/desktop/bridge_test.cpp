#include "desktop/bridge.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace {

TEST(Bridge, OnlyOurOwnPagesMayCall) {
  EXPECT_TRUE(desktop::bridge_allowed_for("velkin-app://localhost/index.html?window=quick"));
  for (const char* uri : {"https://example.com/", "velkin-app://evil/index.html", "velkin-app://localhost",
                          "asset://localhost/%2Ftmp%2Fa.html", "about:blank", ""}) {
    EXPECT_FALSE(desktop::bridge_allowed_for(uri)) << uri;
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
