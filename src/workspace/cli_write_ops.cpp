// The write verbs of the command line on the vault: rename, notes create,
// update, patch and move, folders create, and the Main and views commands.
// Every write answers with a fresh read, so the agent leaves with the new
// revision.
#include "workspace/agent_reads.h"
#include "base/json.h"
#include "workspace/cli_operations.h"
#include "workspace/main_operations.h"
#include "workspace/note_operations.h"
#include "workspace/records.h"

namespace workspace::cli_ops {
namespace {

// The note document of the note a written record names, in the root it
// was written in.
Reply read_written(OpenRoot& root, const NoteMetaRecord& written, const HeadlessEnvironment& env) {
  // The id in the record is first turned into the one note_metrics expects for this root. Both
  // steps run after the write, so an error from here does not mean that the note is unchanged.
  auto local = local_item_id(root, written.id, env);
  if (!local) return base::fail(local.error());
  auto document = note_metrics(root, *local);
  if (!document) return base::fail(document.error());
  return to_json(*document);
}

// Shared by main_list and main_edit, so a plain listing and the answer to an edit have the same
// shape.
Reply main_listing(OpenRoot& root, const HeadlessEnvironment& env) {
  auto main = read_main_for_agents(root, env);
  if (!main) return base::fail(main.error());
  return to_json(*main);
}

Reply views_listing(OpenRoot& root, const HeadlessEnvironment& env) {
  auto views = list_views(root, env);
  if (!views) return base::fail(views.error());
  return to_json(*views);
}

// Opens the root "default" and runs a Main edit, answered with the agent's
// listing of Main.
template <class Edit>
Reply main_edit(const HeadlessRoot& entry, Edit&& edit) {
  // Opening comes first, and the edit runs only on an open root. A failed edit returns its own
  // error without a listing.
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  // Only success or failure of the edit counts; its value is dropped. If the listing that follows
  // fails, the caller gets an error although the edit has succeeded.
  if (auto edited = edit(*root); !edited) return base::fail(edited.error());
  return main_listing(*root, HeadlessEnvironment::from_process());
}

// The same for a views edit, answered with the agent's listing of the views.
template <class Edit>
Reply views_edit(const HeadlessRoot& entry, Edit&& edit) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  // The edit must finish before the views are listed, or the reply would show the state before it.
  if (auto edited = edit(*root); !edited) return base::fail(edited.error());
  return views_listing(*root, HeadlessEnvironment::from_process());
}

}  // namespace

// No root is opened here, because the resolved item brings its own. The reply is the document
// rename_note returns, with no separate reread.
Reply rename(const RootId& root_id, const std::string& current, const std::string& new_title) {
  auto item = resolve_item(current, root_id, HeadlessEnvironment::from_process());
  if (!item) return base::fail(item.error());
  auto document = rename_note(item->root, item->id, new_title);
  if (!document) return base::fail(document.error());
  return to_json(*document);
}

// Creates the note, optionally assigns it to a view, then reads it back. The steps are not undone
// on failure, so an error after create_note leaves the note in place.
Reply notes_create(const HeadlessRoot& entry, const NoteCreation& note) {
  const HeadlessEnvironment env = HeadlessEnvironment::from_process();
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto created = create_note(*root, note.title, note.body, note.main_folder);
  if (!created) return base::fail(created.error());
  // This id serves both the view assignment and the final read, so it is worked out even when no
  // view was asked for.
  auto local = local_item_id(*root, created->id, env);
  if (!local) return base::fail(local.error());
  if (note.view) {
    // The note stays created when the assignment fails.
    auto roots = load_headless_config(env);
    if (!roots) return base::fail(roots.error());
    // Named views belong to the root "default", which may differ from the root the note was
    // created in. Its entry is therefore looked up separately instead of reusing `entry`.
    auto default_entry = find_root(*roots, "default");
    if (!default_entry) return base::fail(default_entry.error());
    // views_assign opens the default root itself and answers with a listing of the views. Only its
    // success is used here, so a failure to build that listing also ends the command with an
    // error.
    auto assigned = views_assign(*default_entry, *local, *note.view, note.view_parent);
    if (!assigned) return base::fail(assigned.error());
  }
  // Read last, so the document is taken after the view assignment.
  auto document = note_metrics(*root, *local);
  if (!document) return base::fail(document.error());
  return to_json(*document);
}

Reply notes_update(const RootId& root_id, const std::string& id, const std::string& body, const std::string& revision) {
  const HeadlessEnvironment env = HeadlessEnvironment::from_process();
  auto item = resolve_item(id, root_id, env);
  if (!item) return base::fail(item.error());
  // This is the only call that receives the body. It also takes the revision, and the record it
  // returns names the note that read_written reads back.
  auto written = check_note_writable(item->root, item->id, body, revision);
  if (!written) return base::fail(written.error());
  return read_written(item->root, *written, env);
}

// Works like notes_update, but hands over a pair of texts instead of a whole body. The same
// environment serves the resolution and the read after the write.
Reply notes_patch(const RootId& root_id, const std::string& id, const std::string& old_text,
                  const std::string& new_text, const std::string& revision) {
  const HeadlessEnvironment env = HeadlessEnvironment::from_process();
  auto item = resolve_item(id, root_id, env);
  if (!item) return base::fail(item.error());
  auto written = patch_note(item->root, item->id, old_text, new_text, revision);
  if (!written) return base::fail(written.error());
  return read_written(item->root, *written, env);
}

// Answers with the record move_note returns, not with the full note document that update and patch
// give.
Reply notes_move(const RootId& root_id, const std::string& id, const std::string& folder) {
  auto item = resolve_item(id, root_id, HeadlessEnvironment::from_process());
  if (!item) return base::fail(item.error());
  auto moved = move_note(item->root, item->id, folder);
  if (!moved) return base::fail(moved.error());
  return to_json(*moved);
}

// The parent stays optional down to create_disk_folder, whereas the Main folder commands always
// pass a string.
Reply folders_create_disk(const HeadlessRoot& entry, const std::string& name,
                          const std::optional<std::string>& parent) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto folder = create_disk_folder(*root, name, parent);
  if (!folder) return base::fail(folder.error());
  return to_json(*folder);
}

// Makes the same create_main_folder call as main_create_folder, but the reply is built by
// main_folder_object, so the two commands keep separate JSON shapes.
Reply folders_create_main(const HeadlessRoot& entry, const std::string& name, const std::string& parent) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto id = create_main_folder(*root, name, parent);
  if (!id) return base::fail(id.error());
  return main_folder_object(*id);
}

Reply main_list(const HeadlessRoot& entry) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  return main_listing(*root, HeadlessEnvironment::from_process());
}

Reply main_add(const HeadlessRoot& entry, const std::string& id, const std::string& parent) {
  // The lambda captures by reference, which holds because main_edit calls it before returning and
  // does not store it.
  return main_edit(entry, [&](OpenRoot& root) { return place_in_main(root, id, parent); });
}

Reply main_move(const HeadlessRoot& entry, const std::string& id, const std::string& parent) {
  return main_edit(entry, [&](OpenRoot& root) { return move_in_main(root, id, parent); });
}

Reply main_remove(const HeadlessRoot& entry, const std::string& id) {
  return main_edit(entry, [&](OpenRoot& root) { return remove_from_main(root, id); });
}

// Does not go through main_edit, since that would drop the new folder's id and answer with the
// listing instead.
Reply main_create_folder(const HeadlessRoot& entry, const std::string& name, const std::string& parent) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto id = create_main_folder(*root, name, parent);
  if (!id) return base::fail(id.error());
  return folder_id_object(*id);
}

Reply views_list(const HeadlessRoot& entry, const std::optional<std::string>& view) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto views = list_views(*root, HeadlessEnvironment::from_process());
  if (!views) return base::fail(views.error());
  // Without a name the whole listing is returned, and an empty one is not an error.
  if (!view) return to_json(*views);
  // The name must match exactly: if only "Work" exists, asking for "work" ends in "view not found:
  // work".
  for (const auto& named : views->views) {
    if (named.name == *view) return to_json(named);
  }
  return base::fail("view not found: " + *view);
}

Reply views_create(const HeadlessRoot& entry, const std::string& name) {
  return views_edit(entry, [&](OpenRoot& root) { return create_view(root, name); });
}

Reply views_rename(const HeadlessRoot& entry, const std::string& current, const std::string& to) {
  return views_edit(entry, [&](OpenRoot& root) { return rename_view(root, current, to); });
}

Reply views_delete(const HeadlessRoot& entry, const std::string& name) {
  return views_edit(entry, [&](OpenRoot& root) { return delete_view(root, name); });
}

Reply views_assign(const HeadlessRoot& entry, const std::string& id, const std::string& view,
                   const std::string& parent) {
  return views_edit(entry, [&](OpenRoot& root) { return set_item_view(root, id, view, parent); });
}

Reply views_unassign(const HeadlessRoot& entry, const std::string& id) {
  // Shares set_item_view with views_assign; std::nullopt in place of a view name is what makes
  // this an unassignment.
  return views_edit(entry, [&](OpenRoot& root) { return set_item_view(root, id, std::nullopt, "main:"); });
}

// Like main_create_folder, answers with the new folder's id instead of the views listing, and so
// does without views_edit.
Reply views_create_folder(const HeadlessRoot& entry, const std::string& view, const std::string& name,
                          const std::string& parent) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto id = create_view_folder(*root, view, name, parent);
  if (!id) return base::fail(id.error());
  return folder_id_object(*id);
}

}  // namespace workspace::cli_ops
