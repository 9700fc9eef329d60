// mcp and agent: compiled in every build, answered with the gate sentence
// unless this is a development build.
#include <array>

#include "workspace/cli_operations.h"
#include "base/json.h"
#include "platform/current_process.h"
#include "workspace/agent_self_test.h"
#include "workspace/agent_setup.h"
#include "workspace/cli_verbs.h"

namespace workspace {
namespace {

CliResult development_only() { return base::fail(std::string(kIntegrationsDevelopmentOnly)); }

base::Result<std::filesystem::path> running_executable(const CliContext& context) {
  return context.executable ? context.executable() : platform::current_executable();
}

CliResult agent_doctor(const CliRequest& request) {
  auto root = request.select_requested_root();
  if (!root) return base::fail(std::move(root.error()));
  // Held by value because the process environment arrives as a temporary, while the context's own
  // is copied.
  const HeadlessEnvironment env =
      request.context.environment ? *request.context.environment : HeadlessEnvironment::from_process();
  // The executable is passed as a result without being tested: unlike agent_config, this handler
  // does not stop when the path cannot be found but leaves that case to the report.
  return boundary_report(*root, env, request.context.mcp, running_executable(request.context));
}

CliResult agent_config(const CliRequest& request) {
  // No root is selected, so --root has no influence on this answer. The configuration is built
  // around the executable's path, so a failure to find it ends the command.
  auto executable = running_executable(request.context);
  if (!executable) return base::fail(std::move(executable.error()));
  return agent_config_for(*executable);
}

// The qualified name reaches the operation declared in workspace itself; this handler has the same
// name inside the unnamed namespace.
CliResult agent_self_test(const CliRequest& request) { return workspace::agent_self_test(request.context.mcp); }

constexpr std::array kAgentCommands{
    CliSubVerb{"doctor", agent_doctor},       CliSubVerb{"status", agent_doctor},
    CliSubVerb{"config", agent_config},       CliSubVerb{"setup", agent_config},
    CliSubVerb{"self-test", agent_self_test}, CliSubVerb{"test", agent_self_test},
};

}  // namespace

CliResult run_agent(const CliRequest& request) {
  // Tested before the sub-verb is looked at, so with the gate closed a known and an unknown
  // sub-verb get the same sentence. With it open, plain "agent" runs doctor.
  if (!request.context.development_build) return development_only();
  return dispatch_sub_verb(request, "agent", kAgentCommands, "doctor");
}

CliResult run_mcp(const CliRequest& request) {
  if (!request.context.development_build) return development_only();
  return cli_ops::mcp(request.args);
}

}  // namespace workspace
