#pragma once
// Reading and editing Main (.velkin/main.json) and the named views
// (.velkin/views.json) of the default root for outside agents.
//
// Every edit is a read-modify-write of one manifest under that manifest's
// lock file ("<manifest>.lock"), written back through the vault store, which
// checks the record, keeps .gitignore in step and, for the views, keeps the
// member notes' `view_tag` lines and Main in step. A failing edit writes
// nothing to its manifest. The views lock, when both are held, is always
// taken first (the views writer may take Main's lock inside it).
//
// Folder ids are those of the tree functions ("main:" is the top level of
// every tree); item references are stored exactly as given.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/records_tree.h"
#include "workspace/agent_roots.h"

namespace workspace {

inline constexpr std::string_view kMainOtherRoot = "Main belongs to the default Velkin root";
inline constexpr std::string_view kViewsOtherRoot = "named views belong to the default Velkin root";

// Main as stored (no lock; unparsable text reads as the empty Main).
base::Result<store::ReferenceManifest> read_main(OpenRoot& root);
// Main as agents see it: read_main with invisible leaves dropped.
base::Result<store::ReferenceManifest> read_main_for_agents(OpenRoot& root, const HeadlessEnvironment& env);

// A leaf for `reference` under `parent` unless Main already has one anywhere.
[[nodiscard]] base::Status place_in_main(OpenRoot& root, std::string_view reference, std::string_view parent);
[[nodiscard]] base::Status move_in_main(OpenRoot& root, std::string_view node_id, std::string_view parent);
[[nodiscard]] base::Status remove_from_main(OpenRoot& root, std::string_view node_id);
// The new folder's id; the name gets " 2", " 3"… when a sibling has it.
base::Result<std::string> create_main_folder(OpenRoot& root, std::string_view name, std::string_view parent);

// The views, each tree filtered for agents.
base::Result<store::ViewsManifest> list_views(OpenRoot& root, const HeadlessEnvironment& env);
base::Result<store::ViewsManifest> create_view(OpenRoot& root, std::string_view name);
base::Result<store::ViewsManifest> rename_view(OpenRoot& root, std::string_view current, std::string_view new_name);
base::Result<store::ViewsManifest> delete_view(OpenRoot& root, std::string_view name);
// With a view: the item leaves every view and joins `view` under `parent`
// (and is placed in Main when Main lacks it). Without: it leaves the views.
base::Result<store::ViewsManifest> set_item_view(OpenRoot& root, std::string_view reference,
                                          const std::optional<std::string>& view, std::string_view parent);
base::Result<std::string> create_view_folder(OpenRoot& root, std::string_view view, std::string_view name,
                                             std::string_view parent);

}  // namespace workspace
