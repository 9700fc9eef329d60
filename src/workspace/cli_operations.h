#pragma once
// The vault steps of the headless commands, one function per command, called
// after the command line has checked its arguments in order. Each receives
// the values it needs already parsed: a selected root (`HeadlessRoot`) where
// the command opens a root, or the --root value where the command resolves an
// item reference (a wire id "<rootId>:<id>" may name its own root then).
//
// Steps not built yet answer "<command> is not available yet in this build".
// notes query: cli_query.cpp; boards read/create/update/apply:
// cli_boards_write.cpp; open: cli_open.cpp.
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "base/json_fwd.h"
#include "base/result.h"
#include "workspace/headless_config.h"

namespace workspace::cli_ops {

using Reply = base::Result<base::Json>;
using RootId = std::optional<std::string>;  // --root as given, for item resolution

Reply rename(const RootId& root, const std::string& current, const std::string& new_title);
Reply open_item(const RootId& root, const std::string& id, const std::string& kind);

Reply notes_list(const HeadlessRoot& root, std::size_t limit);
Reply notes_search(const HeadlessRoot& root, const std::string& query, std::size_t limit);
Reply notes_query(const HeadlessRoot& root, const std::string& expression, std::size_t limit);
Reply notes_read(const RootId& root, const std::string& id);
struct NoteCreation {
  std::string title;
  std::string body;
  std::string main_folder;  // --main, "main:" by default
  std::optional<std::string> view;
  std::string view_parent;  // --view-parent, "main:" by default
};
Reply notes_create(const HeadlessRoot& root, const NoteCreation& note);
Reply notes_update(const RootId& root, const std::string& id, const std::string& body, const std::string& revision);
Reply notes_patch(const RootId& root, const std::string& id, const std::string& old_text, const std::string& new_text,
                  const std::string& revision);
Reply notes_move(const RootId& root, const std::string& id, const std::string& folder);

Reply folders_list(const HeadlessRoot& root);
Reply folders_create_disk(const HeadlessRoot& root, const std::string& name, const std::optional<std::string>& parent);
Reply folders_create_main(const HeadlessRoot& default_root, const std::string& name, const std::string& parent);

Reply main_list(const HeadlessRoot& default_root);
Reply main_add(const HeadlessRoot& default_root, const std::string& id, const std::string& parent);
Reply main_move(const HeadlessRoot& default_root, const std::string& id, const std::string& parent);
Reply main_remove(const HeadlessRoot& default_root, const std::string& id);
Reply main_create_folder(const HeadlessRoot& default_root, const std::string& name, const std::string& parent);

Reply views_list(const HeadlessRoot& default_root, const std::optional<std::string>& view);
Reply views_create(const HeadlessRoot& default_root, const std::string& name);
Reply views_rename(const HeadlessRoot& default_root, const std::string& current, const std::string& to);
Reply views_delete(const HeadlessRoot& default_root, const std::string& name);
Reply views_assign(const HeadlessRoot& default_root, const std::string& id, const std::string& view,
                   const std::string& parent);
Reply views_unassign(const HeadlessRoot& default_root, const std::string& id);
Reply views_create_folder(const HeadlessRoot& default_root, const std::string& view, const std::string& name,
                          const std::string& parent);

Reply boards_list(const HeadlessRoot& root, std::size_t limit);
Reply boards_read(const RootId& root, const std::string& id);
struct BoardCreation {
  std::string name;  // --name, "Board" by default
  std::string description;
  std::string tags;
  std::string main_folder;  // --main, "main:" by default
  std::optional<std::string> view;
  std::string view_parent;  // --view-parent, "main:" by default
};
Reply boards_create(const HeadlessRoot& root, const BoardCreation& board);
Reply boards_update(const RootId& root, const std::string& id, const std::string& body, const std::string& revision);
Reply boards_apply(const RootId& root, const std::string& id, const base::Json& actions, const std::string& revision,
                   const std::optional<std::string>& description, const std::optional<std::string>& tags);

// Development builds only; the gate is checked before this is reached.
Reply mcp(std::span<const std::string> args);

}  // namespace workspace::cli_ops
