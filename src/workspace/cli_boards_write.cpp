// boards read | create | update | apply: the compact read and the edits,
// each answered with a fresh compact read of the board.
#include <vector>

#include "workspace/boards.h"
#include "base/json.h"
#include "workspace/cli_operations.h"
#include "workspace/cli_resolve.h"
#include "workspace/records.h"

namespace workspace::cli_ops {
namespace {

// Shared ending of the four operations. It goes through read_board, so the secret and validity
// checks there also apply to the answer that follows a write.
Reply compact_read(OpenRoot& root, const std::string& id) {
  auto read = read_board(root, id);
  if (!read) return base::fail(read.error());
  return to_json(*read);
}

}  // namespace

Reply boards_read(const RootId& root, const std::string& id) {
  // The item holds an opened root and the id inside it; the two belong together and replace the
  // arguments from here on.
  auto item = resolve_for_cli(root, id);
  if (!item) return base::fail(item.error());
  return compact_read(item->root, item->id);
}

Reply boards_create(const HeadlessRoot& root, const BoardCreation& board) {
  auto open = open_root_entry(root);
  if (!open) return base::fail(open.error());
  // An error can also mean that the board was created but could not be placed in Main, so running
  // the command again may leave a second board.
  auto id = create_board(*open, board.name, board.description, board.tags, board.main_folder);
  if (!id) return base::fail(id.error());
  if (board.view) {
    // The board stays created when the assignment fails.
    auto roots = load_headless_config();
    if (!roots) return base::fail(roots.error());
    auto default_root = find_root(*roots, "default");
    if (!default_root) return base::fail(default_root.error());
    auto assigned = views_assign(*default_root, *id, *board.view, board.view_parent);
    if (!assigned) return base::fail(assigned.error());
  }
  return compact_read(*open, *id);
}

Reply boards_update(const RootId& root, const std::string& id, const std::string& body, const std::string& revision) {
  auto item = resolve_for_cli(root, id);
  if (!item) return base::fail(item.error());
  // The returned record serves only to detect failure. The answer comes from the read below, which
  // adds the outline and takes the revision from the stored text.
  auto written = replace_board(item->root, item->id, body, revision);
  if (!written) return base::fail(written.error());
  return compact_read(item->root, item->id);
}

Reply boards_apply(const RootId& root, const std::string& id, const base::Json& actions, const std::string& revision,
                   const std::optional<std::string>& description, const std::optional<std::string>& tags) {
  auto item = resolve_for_cli(root, id);
  if (!item) return base::fail(item.error());
  // Copies the elements in order, because the edit takes a vector. The command line has already
  // made sure that the value is an array; an empty one gives an empty list.
  std::vector<base::Json> list(actions.begin(), actions.end());
  auto written = apply_board_actions(item->root, item->id, list, revision, description, tags);
  // A refusal, for instance over an outdated revision, ends here, so a compact read is answered
  // only after the edit went through.
  if (!written) return base::fail(written.error());
  return compact_read(item->root, item->id);
}

}  // namespace workspace::cli_ops
