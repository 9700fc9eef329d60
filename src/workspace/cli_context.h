#pragma once
// What one headless run may depend on besides its arguments: whether this is
// a development build, where standard input comes from, and the environment
// that names the vault roots. Production passes the defaults; tests pass a
// context to reach the development path or a private set of roots without a
// second build and without touching the process environment.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "workspace/headless_config.h"
#include "workspace/mcp_service.h"

namespace workspace {

#ifdef VELKIN_DEVELOPMENT_BUILD
inline constexpr bool kDevelopmentBuild = true;
#else
inline constexpr bool kDevelopmentBuild = false;
#endif

// The answer of every MCP and agent entry point in a release build. No final
// period: scripts compare it as is.
inline constexpr std::string_view kIntegrationsDevelopmentOnly =
    "MCP and agent integrations are available only in development builds";

struct CliContext {
  // Whether the MCP and agent verbs run. Only tests set this against the
  // build's own value.
  bool development_build = kDevelopmentBuild;
  // Reads all of standard input as UTF-8 text for --stdin; unset reads fd 0.
  std::function<base::Result<std::string>()> read_stdin;
  // The environment that names the vault roots; unset reads the process
  // environment afresh on every call.
  std::optional<HeadlessEnvironment> environment;
  // The MCP layer for the agent verbs (doctor, self-test); the program that
  // runs the command line fills it in. Unset: those verbs answer that the
  // MCP tools are not part of the program.
  McpService mcp;
  // The running executable's path for the setup snippets; unset asks the
  // system.
  std::function<base::Result<std::filesystem::path>()> executable;
};

}  // namespace workspace
