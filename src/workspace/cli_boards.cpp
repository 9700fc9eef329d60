// boards list | read | create | update | apply
#include <fmt/format.h>

#include <array>

#include "base/strict_json.h"
#include "base/json.h"
#include "workspace/cli_operations.h"
#include "workspace/cli_verbs.h"

namespace workspace {
namespace {

// Used when --limit is absent; a given value is passed on from here without clamping, zero
// included.
constexpr std::size_t kListLimit = 100;
// Board actions are arbitrary JSON values nested no deeper than this.
constexpr int kActionsDepth = 128;

// One JSON array, white space around it allowed, nothing after it.
base::Result<base::Json> parse_actions(std::string_view text) {
  // Strict: an action naming a member twice is refused rather than read as
  // either copy.
  auto value = base::parse_strict(text, base::StrictJsonOptions{.max_depth = kActionsDepth});
  if (!value) return base::fail(fmt::format("actions must be a JSON array: {}", value.error()));
  // A single action passed as a bare object is refused here, so boards_apply can rely on handing
  // on an array.
  if (!value->is_array()) {
    return base::fail(fmt::format("actions must be a JSON array: invalid type: {}, expected an array",
                                  value->type_name()));
  }
  return std::move(*value);
}

CliResult boards_list(const CliRequest& request) {
  auto root = request.select_requested_root();
  if (!root) return base::fail(root.error());
  auto limit = parse_limit(request.args, kListLimit);
  if (!limit) return base::fail(limit.error());
  return cli_ops::boards_list(*root, *limit);
}

CliResult boards_read(const CliRequest& request) {
  // Indexes 0 and 1 hold the verb and the sub-verb, so the id must be the third argument, ahead of
  // the options.
  auto id = positional(request.args, 2);
  if (!id) return base::fail("boards read needs an id");
  // The root goes on as the raw option, possibly absent, because the operation resolves it
  // together with the id.
  return cli_ops::boards_read(request.root, *id);
}

CliResult boards_create(const CliRequest& request) {
  // A new board has no id to resolve, so the root is settled here, and an unknown one is refused
  // before anything is created.
  auto root = request.select_requested_root();
  if (!root) return base::fail(root.error());
  // Options left out get a default here, except the view, whose absence means that none is
  // assigned. view_parent is filled in regardless but matters only together with a view.
  cli_ops::BoardCreation board{.name = option_value(request.args, "--name").value_or("Board"),
                               .description = option_value(request.args, "--description").value_or(""),
                               .tags = option_value(request.args, "--tags").value_or(""),
                               .main_folder = option_value(request.args, "--main").value_or("main:"),
                               .view = option_value(request.args, "--view"),
                               .view_parent = option_value(request.args, "--view-parent").value_or("main:")};
  return cli_ops::boards_create(*root, board);
}

CliResult boards_update(const CliRequest& request) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("boards update needs an id");
  // With none of --body, --body-file and --stdin present the body is empty text, which is not an
  // error at this point; it goes on to the board check.
  auto body = request.text_input("--body");
  if (!body) return base::fail(body.error());
  // Only presence is required here. A blank value such as "  " passes and is refused later, when
  // the edit begins.
  auto revision = required_option(request.args, "--revision");
  if (!revision) return base::fail(revision.error());
  return cli_ops::boards_update(request.root, *id, *body, *revision);
}

CliResult boards_apply(const CliRequest& request) {
  auto id = positional(request.args, 2);
  if (!id) return base::fail("boards apply needs an id");
  auto text = request.text_input("--actions");
  if (!text) return base::fail(text.error());
  // Parsed before the revision is looked up, so when both are unusable the message about the
  // actions is the one returned.
  auto actions = parse_actions(*text);
  if (!actions) return base::fail(actions.error());
  auto revision = required_option(request.args, "--revision");
  if (!revision) return base::fail(revision.error());
  // Description and tags stay optional values, which keeps a missing option apart from one given
  // as empty text.
  return cli_ops::boards_apply(request.root, *id, *actions, *revision, option_value(request.args, "--description"),
                               option_value(request.args, "--tags"));
}

constexpr std::array kBoardsCommands{
    CliSubVerb{"list", boards_list},     CliSubVerb{"read", boards_read},   CliSubVerb{"create", boards_create},
    CliSubVerb{"update", boards_update}, CliSubVerb{"apply", boards_apply},
};

}  // namespace

CliResult run_boards(const CliRequest& request) {
  return dispatch_sub_verb(request, "boards", kBoardsCommands, "list");
}

}  // namespace workspace
