#pragma once
// The save handshake: before the application quits or restarts, and before
// an operation replaces or reopens the vault under the windows, every app
// window that exists is asked to save ("velkin:flush-before-quit" with
// {"attemptId": n}) and answers once through the command quit_flush_done.
// The attempt is tracked by the QuitFlush state object (quit_flush.h).
//
// Threads: flush_webviews_before_shutdown waits up to 15 seconds for answers
// that reach the core as commands, so it must run neither on the main event
// loop (which delivers the calls) nor on the thread that runs synchronous
// commands: it runs on the graceful-shutdown thread or on a blocking-pool
// worker of an asynchronous command.
#include <chrono>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/result.h"
#include "shell/desktop.h"

namespace commands {
class CommandTable;
}

namespace shell {

inline constexpr std::string_view kFlushBeforeQuitEvent = "velkin:flush-before-quit";
inline constexpr std::string_view kQuitFlushFailedEvent = "velkin:quit-flush-failed";
inline constexpr std::chrono::seconds kSaveHandshakeLimit{15};

// The clock and time limit of one handshake; tests pass a base::FakeClock.
struct HandshakeTiming {
  base::Clock* clock = &base::real_clock();
  std::chrono::nanoseconds limit = kSaveHandshakeLimit;
};

// Asks "main", "quick", "capture" and "chat", in this order and those that
// exist, to save, and waits for each one's answer.
//
// No window: success at once, the attempt counter untouched. An attempt
// still open: kAnotherAttemptWaiting, nothing else happens. Otherwise opens
// an attempt in desktop.states()'s QuitFlush and emits the request to each
// window; a window whose page has not finished loading counts as having
// saved (it holds nothing typed yet) and is not asked; a window the request
// cannot reach counts as having answered that it could not save, with the
// text "<label> did not receive the save request". Then waits until every
// window answered or the limit passed.
//
// Errors: kSuperseded (a newer attempt replaced this one; nothing shown),
// changes_not_saved(first failure text) when some window could not save,
// kWindowsDidNotFinish at the limit. For these two the main window is shown
// and focused and receives kQuitFlushFailedEvent with the sentence.
base::Status flush_webviews_before_shutdown(Desktop& desktop, const HandshakeTiming& timing = {});

// Quits (restart false) or restarts (true) the application once every
// window has saved, on a thread of its own; returns at once. A failed
// handshake leaves the application running (the handshake has reported it).
// After a successful one, quitting asks the desktop to exit with status 0;
// restarting calls relaunch_app (relaunch.h), and a relaunch failure shows
// and focuses the main window and emits kQuitFlushFailedEvent with its
// sentence. Nothing waits for the thread.
void graceful_shutdown(Desktop& desktop, bool restart);

// graceful_shutdown's thread, handed to the caller (tests join it).
std::thread start_graceful_shutdown(Desktop& desktop, bool restart);

// Registers quit_flush_done (attemptId: u64, ok: bool, error: optional
// text; counts the calling window's answer through QuitFlush::acknowledge;
// replies null) and restart_after_flush (graceful_shutdown with restart;
// replies null at once). `desktop` must outlive the table.
void register_save_handshake_commands(commands::CommandTable& table, Desktop& desktop);

}  // namespace shell
