#pragma once
// Telling the windows that the vault's contents changed outside their own
// commands (a watcher's batch, the organizer, linking or unlinking a vault),
// so that they list it again.
#include "shell/desktop.h"

namespace shell {

// Emits "velkin:corpus-changed" with a null payload to the window "main" if
// it exists, then to "chat" if it exists; a hidden window still receives it.
// Never fails; callable from any thread.
void emit_corpus_changed(Desktop& desktop);

}  // namespace shell
