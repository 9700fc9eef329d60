#pragma once
// The organizer's worker in the running application: the setup's step that
// starts it (once) for the root "default", with the desktop as its host —
// progress and journal events to the window "main", the vault-changed
// notice to the windows, the main window's state for the work gate — and the
// on-device model server or the user's agent programs to ask.
#include "shell/desktop.h"

namespace shell {

// Looks up the organizer's state, the vault registry and the agent programs'
// state among the desktop's state objects and starts the worker; a missing
// one leaves the organizer unstarted (its commands then say it isn't
// running).
void start_organizer_worker(Desktop& desktop);

}  // namespace shell
