/*
 * Sends one queue status to the main window and then the chat window, skipping a missing one.
 */
#include "shell/local_queue_event.h"

namespace shell {

void emit_local_queue(Desktop& desktop, const base::OrderedJson& status) {
  for (std::string_view label : {kMainWindow, kChatWindow}) {
    if (desktop.window_exists(label)) desktop.emit_to(label, kLocalQueueEvent, status);
  }
}

}  // namespace shell
