/*
 * Connects key presses and rebinding requests to the slots of GlobalChords. A press is compared
 * with each slot's parsed text until one matches, and perform then carries out that slot's action
 * on the desktop. A rebind goes the other way: the command moves to the event thread, swaps the
 * registration at the service and then updates the slot, all under that slot's lock.
 */
#include "shell/global_shortcuts.h"

#include <fmt/format.h>

#include "commands/command_table.h"
#include "commands/handler.h"
#include "shell/quick_window.h"
#include "shell/windows.h"

namespace shell {

namespace {

constexpr std::string_view kSummonChat = "velkin:summon-chat";
constexpr std::string_view kSummonSearch = "velkin:summon-search";

// The case numbers are positions in GlobalChords::kActionIds, so a change of order there must be
// made here too.
void perform(Desktop& desktop, commands::StateRegistry& states, std::size_t slot) {
  switch (slot) {
    case 0:
      summon_capture_panel(desktop, states);
      break;
    case 1:
      toggle_main_visibility(desktop, states, false);
      break;
    case 2:
      quick_window::toggle(desktop, states);
      break;
    case 3:
      if (is_chat_window_visible(desktop)) {
        reveal_chat_window(desktop);
        desktop.emit_to(kChatWindow, kSummonChat, nullptr);
      } else {
        focus_main_window(desktop);
        desktop.emit_to(kMainWindow, kSummonChat, nullptr);
      }
      break;
    case 4:
      focus_main_window(desktop);
      desktop.emit_to(kMainWindow, kSummonSearch, nullptr);
      break;
    default:
      break;
  }
}

}  // namespace

void on_global_shortcut(Desktop& desktop, commands::StateRegistry& states, const Accelerator& fired,
                        ShortcutState state) {
  if (state != ShortcutState::Pressed) return;
  auto chords = states.find<GlobalChords>();
  if (!chords) return;
  for (std::size_t slot = 0; slot < GlobalChords::kSlots; ++slot) {
    std::optional<std::string> text = chords->accelerator(slot);
    if (!text) continue;
    auto bound = parse_accelerator(*text);
    // Parsed forms are compared, not texts. If two slots hold the same combination, the lower one
    // acts and the return below leaves the other unused.
    if (!bound || *bound != fired) continue;
    perform(desktop, states, slot);
    return;
  }
}

base::Status set_summon_shortcut(GlobalShortcutService& service, GlobalChords& chords, std::string_view action_id,
                                 const std::optional<std::string>& accelerator) {
  std::optional<Accelerator> wanted;
  if (accelerator) {
    auto parsed = parse_accelerator(*accelerator);
    if (!parsed) return base::fail(fmt::format("invalid accelerator {}: {}", *accelerator, parsed.error()));
    wanted = std::move(*parsed);
  }
  auto slot = GlobalChords::slot_of(action_id);
  if (!slot) return base::fail(fmt::format("unknown global action: {}", action_id));

  return chords.with_slot(*slot, [&](std::optional<std::string>& current) -> base::Status {
    std::optional<Accelerator> old;
    if (current) {
      if (auto parsed = parse_accelerator(*current)) old = std::move(*parsed);
    }
    // The old combination goes first because the service refuses one that is already registered,
    // which would make rebinding to the same keys fail. Moving from Alt+C to a taken Alt+X
    // unregisters Alt+C, fails on Alt+X, registers Alt+C again and leaves current as "Alt+C".
    if (old) (void)service.unregister_shortcut(*old);
    if (!wanted) {
      current.reset();
      return {};
    }
    if (auto registered = service.register_shortcut(*wanted); !registered) {
      if (old) (void)service.register_shortcut(*old);
      return base::fail(fmt::format("could not register {}: {}", *accelerator, registered.error()));
    }
    current = *accelerator;
    return {};
  });
}

void register_shortcut_commands(commands::CommandTable& table, GlobalShortcutService& service) {
  table.add("set_summon_shortcut",
            commands::handler(
                [&service](GlobalChords& chords, std::string action_id, std::optional<std::string> accelerator) {
                  // Capturing by reference works because run_on_event_thread returns only after
                  // the task has run and set result.
                  base::Status result;
                  service.run_on_event_thread(
                      [&] { result = set_summon_shortcut(service, chords, action_id, accelerator); });
                  return result;
                },
                commands::state<GlobalChords>("GlobalChords"), commands::arg<std::string>("actionId"),
                commands::arg<std::optional<std::string>>("accelerator")));
}

base::Status register_accelerator(GlobalShortcutService& service, std::string_view accelerator) {
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return base::fail(parsed.error());
  return service.register_shortcut(*parsed);
}

void clear_chord_slot(commands::StateRegistry& states, std::string_view action_id) {
  auto chords = states.find<GlobalChords>();
  auto slot = GlobalChords::slot_of(action_id);
  if (!chords || !slot) return;
  // Changes the slot alone; nothing is unregistered at the service.
  chords->with_slot(*slot, [](std::optional<std::string>& accelerator) { accelerator.reset(); });
}

}  // namespace shell
