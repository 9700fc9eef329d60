// rename and open: verbs whose first positional argument is an item.
#include "workspace/cli_operations.h"
#include "base/json.h"
#include "workspace/cli_verbs.h"

namespace workspace {

CliResult run_rename(const CliRequest& request) {
  // This verb has no sub-verb, so its item stands directly after it at index 1.
  auto current = positional(request.args, 1);
  if (!current) return base::fail("rename needs the current note title or id");
  // A new title that begins with "-" counts as missing, since positional takes it for an option.
  auto new_title = positional(request.args, 2);
  if (!new_title) return base::fail("rename needs the new note title");
  return cli_ops::rename(request.root, *current, *new_title);
}

CliResult run_open(const CliRequest& request) {
  auto id = positional(request.args, 1);
  if (!id) return base::fail("open needs an item id");
  // The kind is passed on as given, without a check here.
  std::string kind = option_value(request.args, "--kind").value_or("note");
  return cli_ops::open_item(request.root, *id, kind);
}

}  // namespace workspace
