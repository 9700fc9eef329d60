/*
 * Maps lifecycle events to actions: both exit kinds run the scheduler stop, while a reopen may
 * focus the main window before it emits the open request.
 */
#include "shell/run_events.h"

#include <string_view>

#include "base/json.h"
#include "shell/window_states.h"
#include "shell/windows.h"

namespace shell {
namespace {

bool any_window_showing(Desktop& desktop) {
  for (std::string_view label : {kQuickWindow, kCaptureWindow, kMainWindow, kChatWindow}) {
    // A window whose visibility cannot be read counts as hidden.
    if (desktop.window_exists(label) && desktop.is_visible(label).value_or(false)) return true;
  }
  return false;
}

void reopen(Desktop& desktop, commands::StateRegistry& states, bool has_visible_windows) {
  bool showing = any_window_showing(desktop);
  auto summon = states.find<LastPanelSummon>();
  // Taken ahead of the condition below, whose short-circuit could skip the call and leave the
  // instant for a later reopen.
  bool summoned_recently = summon && summon->take_recent(LastPanelSummon::kRecentSummon);
  if (!showing && !has_visible_windows && !summoned_recently) focus_main_window(desktop);
  desktop.emit_to(kMainWindow, "velkin:open-request", base::OrderedJson(nullptr));
}

}  // namespace

void on_run_event(Desktop& desktop, commands::StateRegistry& states, const RunEvent& event,
                  const std::function<void()>& stop_brief_scheduler) {
  switch (event.kind) {
    case RunEvent::Kind::ExitRequested:
    case RunEvent::Kind::Exit:
      // Either exit kind may arrive, or both; calling an empty std::function would throw, hence
      // the check.
      if (stop_brief_scheduler) stop_brief_scheduler();
      break;
    case RunEvent::Kind::Reopen:
      reopen(desktop, states, event.has_visible_windows);
      break;
    case RunEvent::Kind::Other:
      break;
  }
}

}  // namespace shell
