#include "shell/save_handshake.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/json.h"
#include "commands/command_table.h"
#include "commands/handler.h"
#include "shell/quit_flush.h"
#include "shell/relaunch.h"
#include "shell/windows.h"

namespace shell {
namespace {

// The windows asked, in the order they are asked.
constexpr std::string_view kAskedWindows[] = {kMainWindow, kQuickWindow, kCaptureWindow, kChatWindow};

void report_failure(Desktop& desktop, const std::string& sentence) {
  focus_main_window(desktop);
  desktop.emit_to(kMainWindow, kQuitFlushFailedEvent, base::OrderedJson(sentence));
}

}  // namespace

base::Status flush_webviews_before_shutdown(Desktop& desktop, const HandshakeTiming& timing) {
  std::vector<std::string> windows;
  for (std::string_view label : kAskedWindows) {
    if (desktop.window_exists(label)) windows.emplace_back(label);
  }
  if (windows.empty()) return {};

  auto flush = desktop.states().find<QuitFlush>();
  if (!flush) flush = desktop.states().emplace<QuitFlush>();
  auto attempt = flush->open(windows);
  if (!attempt) return std::unexpected(std::move(attempt.error()));

  // The limit runs from the moment the windows are asked, not from when the
  // last request has gone out.
  base::Clock& clock = *timing.clock;
  const base::SteadyTime deadline = clock.steady_now() + timing.limit;
  const base::OrderedJson request{{"attemptId", *attempt}};
  for (const std::string& label : windows) {
    // A page still loading holds no edits, and the request could reach it
    // before it listens: it has nothing to save.
    if (!desktop.page_loaded(label)) {
      flush->acknowledge(label, *attempt, true, std::nullopt);
      continue;
    }
    if (!desktop.emit_checked(label, kFlushBeforeQuitEvent, request)) {
      flush->acknowledge(label, *attempt, false, fmt::format("{} did not receive the save request", label));
    }
  }

  base::Outcome<void> result = flush->wait(*attempt, clock, deadline);
  // A superseded attempt stays quiet: the newer one reports.
  if (!result && result.error().code != base::ErrorCode::superseded) report_failure(desktop, result.error().sentence);
  return base::sentence_only(std::move(result));
}

std::thread start_graceful_shutdown(Desktop& desktop, bool restart) {
  return std::thread([&desktop, restart] {
    if (!flush_webviews_before_shutdown(desktop)) return;
    if (!restart) {
      desktop.exit(0);
      return;
    }
    if (auto relaunched = relaunch_app(desktop); !relaunched) report_failure(desktop, relaunched.error());
  });
}

void graceful_shutdown(Desktop& desktop, bool restart) {
  try {
    start_graceful_shutdown(desktop, restart).detach();
  } catch (const std::system_error&) {
    // No thread could be started: the application keeps running, as after
    // any other failed quit.
  }
}

void register_save_handshake_commands(commands::CommandTable& table, Desktop& desktop) {
  Desktop* d = &desktop;
  table.add(
      "quit_flush_done",
      commands::handler(
          [](QuitFlush& flush, std::uint64_t attempt, bool ok, std::optional<std::string> error, std::string window) {
            flush.acknowledge(window, attempt, ok, error);
            return base::Status{};
          },
          commands::state<QuitFlush>("state"), commands::arg<std::uint64_t>("attemptId"), commands::arg<bool>("ok"),
          commands::arg<std::optional<std::string>>("error"), commands::window()));
  table.add("restart_after_flush", commands::handler([d] {
              graceful_shutdown(*d, true);
              return base::Status{};
            }));
}

}  // namespace shell
