// The nine window commands of the web front end. None takes arguments and
// each replies null: window operations never fail towards their callers.
#include <functional>
#include <string_view>

#include "commands/command_table.h"
#include "commands/handler.h"
#include "shell/quick_window.h"
#include "shell/windows.h"

namespace shell {
namespace {

void add(commands::CommandTable& table, std::string_view name, std::function<void()> body) {
  table.add(name, commands::handler([body = std::move(body)] {
              body();
              return base::Status{};
            }));
}

}  // namespace

void register_window_commands(commands::CommandTable& table, Desktop& desktop) {
  Desktop* d = &desktop;
  add(table, "toggle_main_window", [d] { toggle_main_visibility(*d, d->states(), false); });
  add(table, "show_main_window", [d] { focus_main_window(*d); });
  add(table, "hide_main_window", [d] { hide_main_panel(*d); });
  add(table, "hide_capture_window", [d] { hide_capture_panel(*d); });
  add(table, "finish_capture_window", [d] { finish_capture_window(*d, d->states()); });
  add(table, "toggle_quick_window", [d] { quick_window::toggle(*d, d->states()); });
  add(table, "hide_quick_window", [d] { quick_window::hide(*d, d->states()); });
  add(table, "show_chat_window", [d] { reveal_chat_window(*d); });
  add(table, "hide_chat_window", [d] {
    if (d->window_exists(kChatWindow)) d->hide(kChatWindow);
  });
}

}  // namespace shell
