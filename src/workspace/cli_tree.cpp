// main list | add | move | remove | create-folder
// views list | create | rename | delete | assign | unassign | create-folder
//
// Main and the named views live only in the root "default": it is selected
// before the sub-verb is looked at (so a configuration failure is reported
// even for an unknown sub-verb), and --root is ignored.
#include <fmt/format.h>

#include <array>

#include "workspace/cli_operations.h"
#include "base/json.h"
#include "workspace/cli_verbs.h"

namespace workspace {
namespace {

using TreeHandler = CliResult (*)(const CliRequest&, const HeadlessRoot&);

// Differs from CliSubVerb in that the handler also receives the root, which dispatch_tree has
// already selected.
struct TreeSubVerb {
  std::string_view name;
  TreeHandler run;
};

// Without --parent the result is "main:". The add, assign and create-folder handlers use this;
// main_move does not.
std::string parent_or_top(const CliRequest& request) {
  return option_value(request.args, "--parent").value_or("main:");
}

CliResult main_list(const CliRequest&, const HeadlessRoot& root) { return cli_ops::main_list(root); }

// In `main add x` the item id is element 2, x, and the parent falls back to "main:".
CliResult main_add(const CliRequest& request, const HeadlessRoot& root) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("main add needs an item id");
  return cli_ops::main_add(root, *id, parent_or_top(request));
}

// The parent must be given here. A default would turn a forgotten --parent into a move to "main:"
// instead of an error.
CliResult main_move(const CliRequest& request, const HeadlessRoot& root) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("main move needs an item id");
  auto parent = required_option(request.args, "--parent");
  if (!parent) return base::fail(parent.error());
  return cli_ops::main_move(root, *id, *parent);
}

CliResult main_remove(const CliRequest& request, const HeadlessRoot& root) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("main remove needs an item id");
  return cli_ops::main_remove(root, *id);
}

// The name comes from --name, not from a position, so `main create-folder Foo` without that option
// is refused.
CliResult main_create_folder(const CliRequest& request, const HeadlessRoot& root) {
  auto name = required_option(request.args, "--name");
  if (!name) return base::fail(name.error());
  return cli_ops::main_create_folder(root, *name, parent_or_top(request));
}

// A missing --view is no error: the empty optional asks for the listing of all views, while a name
// narrows the reply to that view.
CliResult views_list(const CliRequest& request, const HeadlessRoot& root) {
  return cli_ops::views_list(root, option_value(request.args, "--view"));
}

CliResult views_create(const CliRequest& request, const HeadlessRoot& root) {
  auto name = required_option(request.args, "--name");
  if (!name) return base::fail(name.error());
  return cli_ops::views_create(root, *name);
}

// The current name is positional and the new one comes from --to, so the two cannot be mistaken
// for each other by their order.
CliResult views_rename(const CliRequest& request, const HeadlessRoot& root) {
  auto current = positional(request.args, 2);
  if (!current) return base::fail("views rename needs the current name");
  auto to = required_option(request.args, "--to");
  if (!to) return base::fail(to.error());
  return cli_ops::views_rename(root, *current, *to);
}

CliResult views_delete(const CliRequest& request, const HeadlessRoot& root) {
  auto name = positional(request.args, 2);
  if (!name) return base::fail("views delete needs a name");
  return cli_ops::views_delete(root, *name);
}

// The view is mandatory but its parent is not: `views assign x --view Work` places the item under
// "main:" of Work.
CliResult views_assign(const CliRequest& request, const HeadlessRoot& root) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("views assign needs an item id");
  auto view = required_option(request.args, "--view");
  if (!view) return base::fail(view.error());
  return cli_ops::views_assign(root, *id, *view, parent_or_top(request));
}

// Takes no view name; the vault step clears the assignment from the item id alone.
CliResult views_unassign(const CliRequest& request, const HeadlessRoot& root) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("views unassign needs an item id");
  return cli_ops::views_unassign(root, *id);
}

// With both options missing, the error is about --view, since it is checked first.
CliResult views_create_folder(const CliRequest& request, const HeadlessRoot& root) {
  auto view = required_option(request.args, "--view");
  if (!view) return base::fail(view.error());
  auto name = required_option(request.args, "--name");
  if (!name) return base::fail(name.error());
  return cli_ops::views_create_folder(root, *view, *name, parent_or_top(request));
}

// Both tables hold "list" and "create-folder"; the family decides which table is searched, so the
// same word runs different handlers.
constexpr std::array kMainCommands{
    TreeSubVerb{"list", main_list},     TreeSubVerb{"add", main_add},
    TreeSubVerb{"move", main_move},     TreeSubVerb{"remove", main_remove},
    TreeSubVerb{"create-folder", main_create_folder},
};

constexpr std::array kViewsCommands{
    TreeSubVerb{"list", views_list},         TreeSubVerb{"create", views_create},
    TreeSubVerb{"rename", views_rename},     TreeSubVerb{"delete", views_delete},
    TreeSubVerb{"assign", views_assign},     TreeSubVerb{"unassign", views_unassign},
    TreeSubVerb{"create-folder", views_create_folder},
};

// Selects the root, then scans the table for an exact name. `views` alone has one element and runs
// "list"; `views foo` matches nothing and fails with "unknown views command: foo".
CliResult dispatch_tree(const CliRequest& request, std::string_view family, std::span<const TreeSubVerb> table) {
  auto root = request.select_default_root();
  if (!root) return base::fail(root.error());
  // The size test keeps element 1 from being read when only the verb was given. The explicit
  // std::string_view makes the conditional yield a view of the argument itself, not of a temporary
  // string that would be gone after this line.
  std::string_view sub_verb = request.args.size() > 1 ? std::string_view(request.args[1]) : "list";
  for (const auto& entry : table) {
    // The handler gets a reference to the root held in this call's frame, so it must not keep it
    // after returning.
    if (entry.name == sub_verb) return entry.run(request, *root);
  }
  return base::fail(fmt::format("unknown {} command: {}", family, sub_verb));
}

}  // namespace

CliResult run_main(const CliRequest& request) { return dispatch_tree(request, "main", kMainCommands); }

CliResult run_views(const CliRequest& request) { return dispatch_tree(request, "views", kViewsCommands); }

}  // namespace workspace
