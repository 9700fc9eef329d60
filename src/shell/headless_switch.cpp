#include "shell/headless_switch.h"
#include "base/json.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "mcp/agent_service.h"
#include "mcp/stdio_server.h"
#include "platform/environment.h"
#include "workspace/cli.h"
#include "workspace/cli_context.h"

namespace shell {
namespace {

void write_all(std::FILE* stream, std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Whether this run takes the development-build paths of the MCP and agent
// verbs: the build's own answer, or, in the test suite's build alone,
// VELKIN_TEST_DEVELOPMENT_BUILD=1 in the environment. The reading of that
// variable is compiled out of every build but the Check build, so a release
// executable has no code that could honour it.
bool headless_development_run() {
#ifdef VELKIN_TEST_SWITCHES
  if (platform::process_getenv("VELKIN_TEST_DEVELOPMENT_BUILD") == "1") {
    return true;
  }
#endif
  return workspace::kDevelopmentBuild;
}

}  // namespace

bool is_headless_verb(std::string_view argument) {
  return std::find(kHeadlessVerbs.begin(), kHeadlessVerbs.end(), argument) != kHeadlessVerbs.end();
}

bool automation_requested(const std::vector<std::string>& args) {
  return args.size() >= 2 && std::find(args.begin() + 1, args.end(), kAutomationArgument) != args.end();
}

std::string headless_output(const base::Json& value) {
  if (value.is_null()) return std::string();
  // The replacing handler cannot fail: a stray invalid byte becomes U+FFFD
  // rather than losing the whole result.
  return base::pretty(value) + "\n";
}

std::string headless_error_line(std::string_view sentence) {
  base::Json error{{"error", sentence}, {"ok", false}};
  return base::compact(error) + "\n";
}

std::optional<int> run_headless_if_requested(const std::vector<std::string>& args, const HeadlessRunner& runner,
                                             std::FILE* out, std::FILE* err) {
  if (args.size() < 2 || !is_headless_verb(args[1])) return std::nullopt;
  auto result = runner(std::span<const std::string>(args).subspan(1));
  if (!result) {
    write_all(err, headless_error_line(result.error()));
    return 1;
  }
  write_all(out, headless_output(*result));
  return 0;
}

std::optional<int> run_headless_if_requested(const std::vector<std::string>& args) {
  // `velkin mcp` alone serves MCP clients over standard input and output in a
  // development build; a release build answers every form of the verb with
  // the command line's gate sentence.
  const bool development = headless_development_run();
  if (args.size() >= 2 &&
      mcp::mcp_stdio_requested(std::span<const std::string>(args).subspan(1), development)) {
    return mcp::serve_mcp_stdio(std::cin, std::cout);
  }
  // The agent doctor and self-test reach the MCP layer through the context.
  workspace::CliContext context;
  context.development_build = development;
  context.mcp = mcp::mcp_service();
  return run_headless_if_requested(
      args, [&context](std::span<const std::string> verb_args) { return workspace::run_cli(verb_args, context); },
      stdout, stderr);
}

}  // namespace shell
