/*
 * Sends the corpus event to the main window, then to chat, skipping whichever does not exist.
 */
#include "shell/corpus_changed.h"

#include "base/json.h"
#include "store/root_watchers.h"

namespace shell {

void emit_corpus_changed(Desktop& desktop) {
  for (std::string_view label : {kMainWindow, kChatWindow}) {
    if (desktop.window_exists(label)) desktop.emit_to(label, corpus::kCorpusChangedEvent, base::OrderedJson());
  }
}

}  // namespace shell
