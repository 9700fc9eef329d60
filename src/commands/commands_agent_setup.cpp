// The remote-agent relay's five commands. This build carries the relay's
// state but never runs the relay: each command reads its arguments, looks the
// state up, and answers the development-builds sentence. None reads or
// changes the status, the pairing, the keyring or the network.
#include "commands/command_table.h"
#include "workspace/cli_context.h"
#include "workspace/remote_agent_state.h"

namespace commands {
namespace {

using workspace::remote_agent::RemoteAgentState;

base::Status development_only(RemoteAgentState&) {
  return base::fail(std::string(workspace::kIntegrationsDevelopmentOnly));
}
base::Status development_only_at(RemoteAgentState&, std::string) {
  return base::fail(std::string(workspace::kIntegrationsDevelopmentOnly));
}

}  // namespace

void register_remote_agent_commands(CommandTable& table) {
  auto state = commands::state<RemoteAgentState>("state");
  table.add("remote_agent_unpair", handler(development_only, state));
  table.add("remote_agent_stop", handler(development_only, state));
  table.add("remote_agent_status", handler(development_only, state));
  table.add("remote_agent_start", handler(development_only_at, state, arg<std::string>("relayUrl")));
  table.add("remote_agent_pair", handler(development_only_at, state, arg<std::string>("relayUrl")));
}

}  // namespace commands
