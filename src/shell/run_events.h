#pragma once
// The application's reaction to the event loop's lifecycle events: when the
// application exits it stops the daily brief's scheduler process, and when
// the user reopens the running application (launching it again, or the
// headless command line's request to open an item) it brings the main
// window back unless a window is already showing or a panel was just
// summoned. Runs on the main event-loop thread; reports nothing.
#include <functional>

#include "commands/state_registry.h"
#include "shell/desktop.h"

namespace shell {

struct RunEvent {
  enum class Kind { ExitRequested, Exit, Reopen, Other };
  Kind kind = Kind::Other;
  // Reopen only: the platform's own word on whether the application has
  // visible windows.
  bool has_visible_windows = false;
};

// Exit requested, and exit: calls `stop_brief_scheduler` (empty in a build
// without the daily brief; stopping twice must be harmless) and does not
// prevent the exit.
//
// Reopen: takes the instant out of LastPanelSummon whatever happens next,
// then shows and focuses the main window when none of "quick", "capture",
// "main", "chat" shows (exists and reports itself visible), the event says
// no window is visible, and no panel was summoned less than
// LastPanelSummon::kRecentSummon ago (an instant in the future counts as
// recent). Always emits "velkin:open-request" (null payload) to "main" last,
// so the front end takes a pending open request.
//
// Other events are ignored.
void on_run_event(Desktop& desktop, commands::StateRegistry& states, const RunEvent& event,
                  const std::function<void()>& stop_brief_scheduler = {});

}  // namespace shell
