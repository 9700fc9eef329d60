// `antigravity_manage`: the status, install, removal, sign-in and sign-out
// of the application's own Antigravity runtime, from the settings screen.
// Every action may block (a download, a sign-in of up to five minutes), so
// the command runs on the blocking pool; the bodies live in the agents
// layer.
#include <string>

#include <fmt/format.h>

#include "agents/antigravity_install.h"
#include "agents/antigravity_sign_in.h"
#include "agents/antigravity_status.h"
#include "agents/running_children.h"
#include "commands/command_table.h"

namespace commands {

namespace {

Reply manage(agents::ProviderState& state, const std::string& action) {
  namespace ag = agents::antigravity;
  base::Result<ag::RuntimeStatus> result = base::fail(fmt::format("unknown Antigravity action \"{}\"", action));
  if (action == "status") {
    result = ag::status();
  } else if (action == "install") {
    result = ag::install();
  } else if (action == "remove") {
    result = ag::remove_runtime();
  } else if (action == "sign_in") {
    result = ag::sign_in(state.running());
  } else if (action == "sign_out") {
    result = ag::sign_out();
  }
  if (!result) return std::unexpected(std::move(result.error()));
  return ag::to_json(*result);
}

}  // namespace

void register_antigravity_commands(CommandTable& table) {
  table.add("antigravity_manage", "Antigravity task failed: {}",
            handler(manage, state<agents::ProviderState>("state"), arg<std::string>("action")));
}

}  // namespace commands
