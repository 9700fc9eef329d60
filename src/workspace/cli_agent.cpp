// mcp and agent: compiled in every build, answered with the gate sentence
// unless this is a development build.
#include <array>

#include "workspace/cli_operations.h"
#include "base/json.h"
#include "workspace/cli_verbs.h"

namespace workspace {
namespace {

CliResult development_only() { return base::fail(std::string(kIntegrationsDevelopmentOnly)); }

CliResult agent_doctor(const CliRequest& request) { return cli_ops::agent_doctor(request.root); }
CliResult agent_config(const CliRequest&) { return cli_ops::agent_config(); }
CliResult agent_self_test(const CliRequest&) { return cli_ops::agent_self_test(); }

constexpr std::array kAgentCommands{
    CliSubVerb{"doctor", agent_doctor},       CliSubVerb{"status", agent_doctor},
    CliSubVerb{"config", agent_config},       CliSubVerb{"setup", agent_config},
    CliSubVerb{"self-test", agent_self_test}, CliSubVerb{"test", agent_self_test},
};

}  // namespace

CliResult run_agent(const CliRequest& request) {
  if (!request.context.development_build) return development_only();
  return dispatch_sub_verb(request, "agent", kAgentCommands, "doctor");
}

CliResult run_mcp(const CliRequest& request) {
  if (!request.context.development_build) return development_only();
  return cli_ops::mcp(request.args);
}

}  // namespace workspace
