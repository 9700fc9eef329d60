// notes list | search | query | read | create | update | patch | move
#include <array>

#include "workspace/cli_operations.h"
#include "base/json.h"
#include "workspace/cli_verbs.h"

namespace workspace {
namespace {

constexpr std::size_t kListLimit = 100;
constexpr std::size_t kSearchLimit = 30;
constexpr std::size_t kQueryLimit = 50;

// The root is settled before the limit is parsed, so a request with both a bad --root and a bad
// --limit reports the root. The cli_ops:: qualifier matters in these handlers: the vault steps
// share their names, and a bare notes_list would name this handler.
CliResult notes_list(const CliRequest& request) {
  auto root = request.select_requested_root();
  if (!root) return base::fail(root.error());
  auto limit = parse_limit(request.args, kListLimit);
  if (!limit) return base::fail(limit.error());
  return cli_ops::notes_list(*root, *limit);
}

// Positions count from the verb: in `notes search foo`, 0 is notes, 1 is search and 2 is foo. A
// missing query is reported before the configuration is read for the root.
CliResult notes_search(const CliRequest& request) {
  auto query = positional(request.args, 2);
  if (!query) return base::fail("notes search needs a query");
  auto root = request.select_requested_root();
  if (!root) return base::fail(root.error());
  auto limit = parse_limit(request.args, kSearchLimit);
  if (!limit) return base::fail(limit.error());
  return cli_ops::notes_search(*root, *query, *limit);
}

// Same order of checks as notes_search. The expression is passed on as typed, so an error in it
// can only come from the vault step, after the root and the limit have been accepted.
CliResult notes_query(const CliRequest& request) {
  auto expression = positional(request.args, 2);
  if (!expression) return base::fail("notes query needs an expression");
  auto root = request.select_requested_root();
  if (!root) return base::fail(root.error());
  auto limit = parse_limit(request.args, kQueryLimit);
  if (!limit) return base::fail(limit.error());
  return cli_ops::notes_query(*root, *expression, *limit);
}

// Passes the raw --root value on instead of selecting a root, because the id may name its own root
// and has to be looked at together with --root.
CliResult notes_read(const CliRequest& request) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("notes read needs an id");
  return cli_ops::notes_read(request.root, *id);
}

// Each failed check returns at once, so the title, the body and the root are all settled before
// anything is created.
CliResult notes_create(const CliRequest& request) {
  auto title = required_option(request.args, "--title");
  if (!title) return base::fail(title.error());
  auto body = request.text_input("--body");
  if (!body) return base::fail(body.error());
  auto root = request.select_requested_root();
  if (!root) return base::fail(root.error());
  // Title and body are moved out here and must not be used afterwards. With `--title T --view
  // Work` the folder and the view parent both become "main:". Without --view, view stays empty and
  // the view parent goes unread.
  cli_ops::NoteCreation note{.title = std::move(*title),
                             .body = std::move(*body),
                             .main_folder = option_value(request.args, "--main").value_or("main:"),
                             .view = option_value(request.args, "--view"),
                             .view_parent = option_value(request.args, "--view-parent").value_or("main:")};
  return cli_ops::notes_create(*root, note);
}

// The body input is taken before --revision is checked, so a request lacking the revision has
// already had its body read when it fails.
CliResult notes_update(const CliRequest& request) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("notes update needs an id");
  auto body = request.text_input("--body");
  if (!body) return base::fail(body.error());
  auto revision = required_option(request.args, "--revision");
  if (!revision) return base::fail(revision.error());
  return cli_ops::notes_update(request.root, *id, *body, *revision);
}

// The old text, the new text and the revision are all mandatory. With several missing, the error
// is about the first in that order.
CliResult notes_patch(const CliRequest& request) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("notes patch needs an id");
  auto old_text = required_option(request.args, "--old");
  if (!old_text) return base::fail(old_text.error());
  auto new_text = required_option(request.args, "--new");
  if (!new_text) return base::fail(new_text.error());
  auto revision = required_option(request.args, "--revision");
  if (!revision) return base::fail(revision.error());
  return cli_ops::notes_patch(request.root, *id, *old_text, *new_text, *revision);
}

// Unlike update and patch, a move asks for no revision.
CliResult notes_move(const CliRequest& request) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("notes move needs an id");
  auto folder = required_option(request.args, "--folder");
  if (!folder) return base::fail(folder.error());
  return cli_ops::notes_move(request.root, *id, *folder);
}

// A handler can be reached only through its entry here.
constexpr std::array kNotesCommands{
    CliSubVerb{"list", notes_list},     CliSubVerb{"search", notes_search}, CliSubVerb{"query", notes_query},
    CliSubVerb{"read", notes_read},     CliSubVerb{"create", notes_create}, CliSubVerb{"update", notes_update},
    CliSubVerb{"patch", notes_patch},   CliSubVerb{"move", notes_move},
};

}  // namespace

CliResult run_notes(const CliRequest& request) { return dispatch_sub_verb(request, "notes", kNotesCommands, "list"); }

}  // namespace workspace
