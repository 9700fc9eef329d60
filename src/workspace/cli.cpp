/*
 * Maps the first argument to a handler and returns that handler's JSON or error. run_cli bundles
 * the arguments, the context and the --root value into one request; a verb with sub-verbs passes
 * its own table to dispatch_sub_verb, which chooses by the second argument. The request also looks
 * up roots and reads text input, which is where the context's environment and standard input take
 * the place of the process's own.
 */
#include "workspace/cli.h"
#include "base/json.h"

#include <fmt/format.h>

#include <array>

#include "workspace/cli_usage.h"
#include "workspace/cli_verbs.h"
#include "workspace/records.h"

namespace workspace {
namespace {

CliResult run_help(const CliRequest&) { return help_object(cli_usage()); }

// roots and status answer the same listing; --root is not consulted.
CliResult run_roots(const CliRequest& request) {
  auto roots = request.context.environment ? list_roots(*request.context.environment) : list_roots();
  if (!roots) return base::fail(roots.error());
  // Starts as an array so that an empty listing answers {"roots": []} and not null.
  base::Json list = base::Json::array();
  for (const auto& root : *roots) list.push_back(to_json(root));
  return base::Json{{"roots", std::move(list)}};
}

struct CliVerb {
  std::string_view name;
  CliHandler run;
};

// Names are compared exactly, so an alias needs a row of its own that shares the handler, as roots
// and status do.
constexpr std::array kVerbs{
    CliVerb{"-h", run_help},        CliVerb{"--help", run_help},     CliVerb{"help", run_help},
    CliVerb{"mcp", run_mcp},        CliVerb{"agent", run_agent},     CliVerb{"roots", run_roots},
    CliVerb{"status", run_roots},   CliVerb{"rename", run_rename},   CliVerb{"notes", run_notes},
    CliVerb{"folders", run_folders}, CliVerb{"main", run_main},      CliVerb{"views", run_views},
    CliVerb{"boards", run_boards},  CliVerb{"open", run_open},
};

}  // namespace

base::Result<HeadlessRoot> CliRequest::select_root(std::string_view id) const {
  auto roots = context.environment ? load_headless_config(*context.environment) : load_headless_config();
  if (!roots) return base::fail(roots.error());
  return find_root(*roots, id);
}

base::Result<HeadlessRoot> CliRequest::select_requested_root() const {
  // An absent --root means the root "default" here; handlers that pass request.root on instead
  // keep absent and given apart.
  return select_root(root ? std::string_view(*root) : std::string_view("default"));
}

base::Result<std::string> CliRequest::text_input(std::string_view name) const {
  return read_text_input(args, name, context.read_stdin);
}

CliResult dispatch_sub_verb(const CliRequest& request, std::string_view family, std::span<const CliSubVerb> table,
                            std::string_view fallback) {
  // Element 0 is the verb. "boards" alone takes the fallback, but "boards --limit 5" looks up
  // "--limit" and is answered "unknown boards command: --limit".
  std::string_view sub_verb = request.args.size() > 1 ? std::string_view(request.args[1]) : fallback;
  for (const auto& entry : table) {
    if (entry.name == sub_verb) return entry.run(request);
  }
  return base::fail(fmt::format("unknown {} command: {}", family, sub_verb));
}

base::Result<base::Json> run_cli(std::span<const std::string> args, const CliContext& context) {
  // The shell never calls without a verb; an empty list answers the usage.
  if (args.empty()) return help_object(cli_usage());
  // The --root pair stays in args, so it still counts when a handler addresses arguments by index.
  CliRequest request{.args = args, .context = context, .root = option_value(args, "--root")};
  for (const auto& verb : kVerbs) {
    if (verb.name == args[0]) return verb.run(request);
  }
  return base::fail(fmt::format("unknown command: {}", args[0]));
}

}  // namespace workspace
