// folders list | create
#include <array>

#include "workspace/cli_operations.h"
#include "base/json.h"
#include "workspace/cli_verbs.h"

namespace workspace {
namespace {

CliResult folders_list(const CliRequest& request) {
  auto root = request.select_requested_root();
  if (!root) return base::fail(root.error());
  return cli_ops::folders_list(*root);
}

// With --disk a physical folder in the --root root; without, a Main folder,
// which exists only in the root "default" whatever --root says.
CliResult folders_create(const CliRequest& request) {
  auto name = required_option(request.args, "--name");
  if (!name) return base::fail(name.error());
  if (has_flag(request.args, "--disk")) {
    auto root = request.select_requested_root();
    if (!root) return base::fail(root.error());
    return cli_ops::folders_create_disk(*root, *name, option_value(request.args, "--parent"));
  }
  auto root = request.select_default_root();
  if (!root) return base::fail(root.error());
  return cli_ops::folders_create_main(*root, *name, option_value(request.args, "--parent").value_or("main:"));
}

constexpr std::array kFoldersCommands{
    CliSubVerb{"list", folders_list},
    CliSubVerb{"create", folders_create},
};

}  // namespace

CliResult run_folders(const CliRequest& request) {
  return dispatch_sub_verb(request, "folders", kFoldersCommands, "list");
}

}  // namespace workspace
