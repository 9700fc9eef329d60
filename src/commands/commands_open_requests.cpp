// workspace_take_open_request: the main window takes the item an outside
// agent, `velkin open` or a velkin:// link asked it to bring forward. The
// request file and its reading, checking and removal belong to the
// workspace (workspace/open_requests.h); this only finds the active vault
// and shapes the reply: null when no request waits, else {id, kind}.
#include "commands/command_table.h"
#include "store/corpus_state.h"
#include "workspace/open_requests.h"

namespace commands {

namespace {

Reply take_open_request(store::CorpusState& registry) {
  auto root = registry.default_root_path();
  if (!root) return std::unexpected(std::move(root.error()));
  auto taken = workspace::take_open_request(*root);
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (!*taken) return base::OrderedJson(nullptr);
  return base::OrderedJson(workspace::to_json(**taken));
}

}  // namespace

void register_open_request_commands(CommandTable& table) {
  table.add("workspace_take_open_request", handler(take_open_request, state<store::CorpusState>("state")));
}

}  // namespace commands
