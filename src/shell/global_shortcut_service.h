#pragma once
// The system's global-shortcut facility as the shell sees it: registering a
// combination makes its presses reach the application from anywhere on the
// screen; unregistering gives it back. The desktop implements it over X11
// key grabs (desktop/keybinder_shortcuts.h); tests use
// FakeGlobalShortcutService.
//
// Threads: presses are delivered on one event thread (the desktop's main
// loop), and everything that reads or changes the bindings runs there too
// (run_on_event_thread), so a rebind never waits for that thread while a
// press being handled there waits for the rebind.
#include <functional>

#include "base/result.h"
#include "shell/accelerator.h"

namespace shell {

class GlobalShortcutService {
 public:
  virtual ~GlobalShortcutService() = default;

  // Fails with the facility's reason, for "could not register {}: {}": the
  // combination is taken by another application (or already registered by
  // this one), or this keyboard or session cannot deliver it.
  virtual base::Status register_shortcut(const Accelerator& accelerator) = 0;
  // Fails when the combination was not registered here.
  virtual base::Status unregister_shortcut(const Accelerator& accelerator) = 0;
  // Runs `task` on the event thread and returns when it has run: at once
  // when called there.
  virtual void run_on_event_thread(const std::function<void()>& task) = 0;
};

}  // namespace shell
