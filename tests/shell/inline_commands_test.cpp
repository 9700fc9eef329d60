// summon and set_app_icon on the recording desktop, and the dispatcher's
// own commands registered whole between the command table and the shell.
#include "shell/inline_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/command_catalogue.h"
#include "commands/dispatcher.h"
#include "window_fixture.h"

namespace {

using commands::Json;
using commands::Reply;
using shell::AppIconVariant;
using shell_test::Requests;

// The icon setter only records what it is given, so a test can see both which variant arrived and
// when the change ran.
struct InlineCommands : shell_test::WindowFixture {
  std::vector<std::optional<AppIconVariant>> icons;
  commands::CommandTable table;

  InlineCommands() {
    shell::register_inline_commands(table, desktop, [this](std::optional<AppIconVariant> v) { icons.push_back(v); });
  }

  // Goes through a real dispatcher, so argument errors read as they do for a page. A new
  // dispatcher for each call is enough, because window visibility lives in the desktop and the
  // commands in the table; that is why a second summon can hide what the first one showed.
  Reply call(std::string_view name, Json args = Json::object()) {
    commands::Dispatcher dispatcher(desktop, table);
    return dispatcher.dispatch_and_wait(name, commands::Args(std::move(args)));
  }
};

TEST_F(InlineCommands, SummonShowsTheCapturePanelAndRepliesNull) {
  showing("main", true);
  EXPECT_EQ(call("summon"), Reply(Json(nullptr)));
  EXPECT_EQ(take(), (Requests{"center capture", "show capture", "focus capture", "emit capture velkin:capture-show"}));
  // A second summon hides it again; the reply is the same.
  EXPECT_EQ(call("summon"), Reply(Json(nullptr)));
  EXPECT_EQ(take(), (Requests{"hide capture"}));
}

// Names match exactly. "Warm" and "paper " are not errors but give an empty optional, the same as
// "default" and the empty name.
TEST_F(InlineCommands, SetAppIconHandsTheExactVariantToTheMainLoop) {
  struct Case {
    std::string name;
    std::optional<AppIconVariant> variant;
  };
  const std::vector<Case> cases = {
      {"warm", AppIconVariant::Warm},   {"clay", AppIconVariant::Clay}, {"paper", AppIconVariant::Paper},
      {"charcoal", AppIconVariant::Charcoal}, {"default", std::nullopt}, {"", std::nullopt},
      {"Warm", std::nullopt},           {"paper ", std::nullopt},
  };
  for (const Case& c : cases) {
    icons.clear();
    EXPECT_EQ(call("set_app_icon", Json{{"variant", c.name}}), Reply(Json(nullptr))) << c.name;
    // The reply does not wait for the icon: the change runs later, on the main loop.
    EXPECT_TRUE(icons.empty()) << c.name;
    // Exactly one task was queued by the call, and running it is what delivers the variant to the
    // setter.
    EXPECT_EQ(desktop.run_pending(), 1u) << c.name;
    EXPECT_EQ(icons, (std::vector<std::optional<AppIconVariant>>{c.variant})) << c.name;
  }
  // Checks the mapping in the other direction. Cases without a variant are left out because there
  // is no value to name.
  for (const Case& c : cases) {
    if (c.variant) {
      EXPECT_EQ(shell::app_icon_variant_name(*c.variant), c.name);
    }
  }

  // A value of the wrong type, unlike an unknown name, is an error, and it is found before any
  // task is queued.
  EXPECT_EQ(call("set_app_icon", Json{{"variant", 3}}),
            Reply(std::unexpected("invalid args `variant` for command `set_app_icon`: invalid type: integer `3`, "
                                  "expected a string")));
  EXPECT_EQ(desktop.pending_tasks(), 0u);

  // A desktop that cannot change its icon: still null, nothing queued.
  commands::CommandTable without;
  // Without the setter argument the command still exists and succeeds, so pages need not know
  // whether the icon can change.
  shell::register_inline_commands(without, desktop);
  commands::Dispatcher dispatcher(desktop, without);
  EXPECT_EQ(dispatcher.dispatch_and_wait("set_app_icon", commands::Args(Json{{"variant", "warm"}})),
            Reply(Json(nullptr)));
  EXPECT_EQ(desktop.pending_tasks(), 0u);
}

// Builds the full table first and then adds the shell's commands, because a name registered on
// both sides only shows up once they share a table.
TEST(InlineCommandFamily, TheTableAndTheShellRegisterEachOnceWithItsKind) {
  shell::FakeDesktop desktop;
  commands::CommandTable table = commands::build_command_table();
  shell::register_inline_commands(table, desktop);
  EXPECT_TRUE(table.duplicates().empty());
  EXPECT_TRUE(table.misregistered().empty());
  // The catalogue is the reference: each entry of the dispatcher family must be found in the table
  // with the kind listed for it.
  for (const commands::KnownCommand& known : commands::kKnownCommands) {
    if (known.family != "dispatcher") continue;
    ASSERT_NE(table.find(known.name), nullptr) << known.name;
    EXPECT_EQ(table.find(known.name)->kind, known.kind) << known.name;
  }
}

}  // namespace
