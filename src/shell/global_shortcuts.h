#pragma once
// The five global shortcuts: what a pressed combination does, and the
// command by which the web front end binds, rebinds or unbinds an action.
// The bindings live in GlobalChords (one slot per action, in its order); the
// front end keeps the user's choices and re-applies them at every start.
//
//   slot  action id           pressed
//   0     "capture.summon"    summon_capture_panel (a toggle)
//   1     "app.toggleWindow"  toggle_main_visibility, recent blur ignored
//   2     "quick.summon"      quick_window::toggle
//   3     "chat.summon"       chat window visible: reveal_chat_window and
//                             "velkin:summon-chat" to "chat"; else
//                             focus_main_window and "velkin:summon-chat" to
//                             "main"
//   4     "palette.summon"    focus_main_window and "velkin:summon-search"
//                             to "main"
//
// The summon events carry a null payload; failures to emit them are ignored.
// Everything here runs on the service's event thread (the main loop).
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/state_registry.h"
#include "shell/accelerator.h"
#include "shell/desktop.h"
#include "shell/global_chords.h"
#include "shell/global_shortcut_service.h"

namespace commands {
class CommandTable;
}

namespace shell {

enum class ShortcutState { Pressed, Released };

// The application-wide shortcut handler. A release does nothing. A press
// performs the action of the first slot, in slot order, whose accelerator
// parses to `fired`; empty slots and slots whose text does not parse are
// skipped, and a combination no slot holds does nothing. Each slot's lock is
// held only to copy its text. Without GlobalChords in `states`, nothing.
void on_global_shortcut(Desktop& desktop, commands::StateRegistry& states, const Accelerator& fired,
                        ShortcutState state);

// Binds `action_id` to `accelerator`, or unbinds it when none:
//   - an accelerator that does not parse: "invalid accelerator {}: {}" (the
//     text as given, the parser's reason), checked first;
//   - an action id that is not one of the five, byte for byte: "unknown
//     global action: {}";
//   - otherwise, with the slot's lock held throughout: the slot's current
//     combination (if it parses) is unregistered, failures ignored; none
//     empties the slot; else the new one is registered and stored. When the
//     service refuses it, the old combination is registered again (failure
//     ignored), the slot keeps its old text and the reply is "could not
//     register {}: {}" (the new text, the service's reason).
// Binding an action to the combination it has registers it anew.
base::Status set_summon_shortcut(GlobalShortcutService& service, GlobalChords& chords, std::string_view action_id,
                                 const std::optional<std::string>& accelerator);

// Registers the command set_summon_shortcut {actionId, accelerator (text or
// null; absent unbinds)}, replying null, run on the service's event thread.
// `service` must outlive the table.
void register_shortcut_commands(commands::CommandTable& table, GlobalShortcutService& service);

// The start-up setup's shortcut steps (SetupServices): registers the
// combination of an accelerator text (a text that does not parse fails with
// the parser's reason) ...
base::Status register_accelerator(GlobalShortcutService& service, std::string_view accelerator);
// ... and empties the slot of `action_id` under its lock when that failed.
// Unknown ids and a registry without GlobalChords change nothing.
void clear_chord_slot(commands::StateRegistry& states, std::string_view action_id);

}  // namespace shell
