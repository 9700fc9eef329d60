#pragma once
// The two short commands the dispatcher answers itself that act on the
// windows: `summon` (the capture panel, as its global shortcut does) and
// `set_app_icon` (one of the application's four icon variants, or the
// standard icon). The others need no window and are registered with the
// command table (commands/command_table.h).
#include <functional>
#include <optional>
#include <string_view>

#include "shell/desktop.h"

namespace commands {
class CommandTable;
}

namespace shell {

// The icon variants the front end offers, named "warm", "clay", "paper" and
// "charcoal".
enum class AppIconVariant { Warm, Clay, Paper, Charcoal };

// The variant named exactly (byte for byte, lower case); none for any other
// text, the front end's "default" included.
std::optional<AppIconVariant> app_icon_variant(std::string_view name);
std::string_view app_icon_variant_name(AppIconVariant variant);

// Shows the variant's image as the application's icon, or the standard icon
// for none. Runs on the main event-loop thread. Empty in a build whose
// desktop cannot change its icon: the command still replies null.
using SetAppIcon = std::function<void(std::optional<AppIconVariant>)>;

// Registers `summon` (summon_capture_panel; replies null whatever that did)
// and `set_app_icon` (reads `variant`, hands the chosen variant to
// `set_app_icon` through Desktop::run_on_main and replies null without
// waiting for it). `desktop` must outlive the table.
void register_inline_commands(commands::CommandTable& table, Desktop& desktop, SetAppIcon set_app_icon = {});

}  // namespace shell
