#pragma once
// The process-wide state objects of the desktop application, registered by
// type once while the application is assembled, in this order:
//   GlobalChords, LastBlurHide, NativeDialogOpen, LastPanelSummon,
//   HideOnBlur, CaptureReturn, quick_window::QuickPlaced,
//   quick_window::QuickReturn, QuitFlush, store::ImportAuthorizations,
//   shell::pasteboard::PasteboardGrants, vault::FolderAuthorizations,
//   vault::browser::VaultBrowserState.
// Each starts empty (GlobalChords with the default bindings, HideOnBlur on).
// The vault registry, the organizer and the brief supervisor are registered
// later, by the start-up setup.
#include <functional>

#include "base/clock.h"
#include "base/result.h"
#include "commands/state_registry.h"
#include "shell/quick_window.h"
#include "vault/vault_browser.h"

namespace shell {

struct ShellStateOptions {
  // The monotonic clock of the window rules and the grants; the real one
  // when none.
  base::Clock* clock = nullptr;
  // How the quick panel's delayed blur check is started; a detached thread
  // when empty.
  quick_window::QuickReturn::ThreadStarter start_thread;
  // Where Home and the privileged folders are, for the Home folder browser;
  // the user's own when empty.
  vault::browser::VaultBrowserState::PlacesSource places;
};

// Registers the objects above in their order. A type already registered is
// a fatal error of the assembly: the registration stops there and answers
// "state object `<name>` is already registered"; the objects before it stay
// registered.
base::Status register_shell_states(commands::StateRegistry& states, const ShellStateOptions& options = {});

}  // namespace shell
