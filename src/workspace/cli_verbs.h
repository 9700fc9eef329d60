#pragma once
// Inside the headless command line: the request every verb handler receives,
// and one handler per verb family (each in its own cli_<family>.cpp).
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "workspace/cli_args.h"
#include "workspace/cli_context.h"
#include "workspace/headless_config.h"

namespace workspace {

using CliResult = base::Result<base::Json>;

struct CliRequest {
  CliArgs args;  // from the verb on
  const CliContext& context;
  std::optional<std::string> root;  // --root, looked up once over the whole list

  // The root with this id from a fresh read of the headless configuration,
  // or that configuration's error, or "unknown Velkin root: {}".
  base::Result<HeadlessRoot> select_root(std::string_view id) const;
  // The root named by --root, else the root "default".
  base::Result<HeadlessRoot> select_requested_root() const;
  base::Result<HeadlessRoot> select_default_root() const { return select_root("default"); }
  // Text input for --body / --actions (value, "-file" form, --stdin, empty).
  base::Result<std::string> text_input(std::string_view name) const;
};

using CliHandler = CliResult (*)(const CliRequest&);

struct CliSubVerb {
  std::string_view name;
  CliHandler run;
};

// Runs the sub-verb named by element 1, or `fallback` when the list holds only
// the verb; an unknown one is "unknown <family> command: {}" as typed.
CliResult dispatch_sub_verb(const CliRequest& request, std::string_view family, std::span<const CliSubVerb> table,
                            std::string_view fallback);

CliResult run_rename(const CliRequest& request);   // cli_items.cpp
CliResult run_open(const CliRequest& request);     // cli_items.cpp
CliResult run_notes(const CliRequest& request);    // cli_notes.cpp
CliResult run_folders(const CliRequest& request);  // cli_folders.cpp
CliResult run_main(const CliRequest& request);     // cli_tree.cpp
CliResult run_views(const CliRequest& request);    // cli_tree.cpp
CliResult run_boards(const CliRequest& request);   // cli_boards.cpp
CliResult run_agent(const CliRequest& request);    // cli_agent.cpp
CliResult run_mcp(const CliRequest& request);      // cli_agent.cpp

}  // namespace workspace
