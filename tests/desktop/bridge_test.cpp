#include "desktop/bridge.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "shell/permission_grant.h"

namespace {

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
