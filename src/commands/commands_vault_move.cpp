// Where an item lives and what it is called: moving notes, boards and files
// between folders, sending an item to the vault's Trash lane, discarding a
// blank note, purging what already lies in the Trash, and renaming boards
// and managed documents.
//
// Each is one store operation under the vault registry's lock; ids in the
// replies are wire ids of the item's root.
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "commands/corpus_bodies.h"
#include "commands/vault_replies.h"
#include "store/boards.h"
#include "store/managed_files.h"
#include "store/note_meta.h"
#include "store/notes.h"
#include "store/wire_ids.h"

namespace commands {

namespace {

using corpus::CorpusState;
using corpus::CorpusStore;

constexpr std::string_view kAcrossRoots = "moving a note across roots isn't supported yet";
constexpr std::string_view kOnlyTrash = "only items already in Trash can be deleted forever";

// Every id of the summary as a wire id of the root, a note's own id too.
corpus::NoteMeta wire_summary(const std::string& root_id, corpus::NoteMeta meta) {
  meta = corpus::qualify_note_meta(root_id, std::move(meta));
  if (meta.kind == corpus::EntryKind::Note) meta.id = corpus::compose_root_id(root_id, meta.id);
  return meta;
}

Reply move(CorpusState& state, std::string id, std::string target_folder) {
  auto moved = [&]() -> base::Result<corpus::NoteMeta> {
    auto guard = state.lock();
    if (!guard) return base::fail(std::move(guard.error()));
    // Both ids are routed the way every command routes them, so a root's
    // own item named "a:b.md" is not taken for an item of a root "a".
    auto [root_id, item] = (*guard)->route_wire_id(id);
    auto [target_root, folder] = (*guard)->route_wire_id(target_folder);
    if (root_id != target_root) return base::fail(std::string(kAcrossRoots));
    auto store = (*guard)->root(root_id);
    if (!store) return base::fail(std::move(store.error()));
    auto meta = (*store)->notes().move_note(item, folder);
    if (!meta) return base::fail(std::move(meta.error()));
    return wire_summary(root_id, std::move(*meta));
  }();
  return respond_note_summary(std::move(moved));
}

base::Status delete_item(CorpusState& state, std::string id) {
  return corpus::with_wire_item(state, id, [](CorpusStore& store, const std::string&, const std::string& item) {
    return store.notes().delete_item(item);
  });
}

base::Status discard_blank(CorpusState& state, std::string id) {
  return corpus::with_wire_item(state, id, [](CorpusStore& store, const std::string&, const std::string& item) {
    return store.notes().discard_blank(item);
  });
}

// The Trash lane is "trash" on disk in a vault and "Trash" in a plain
// folder; only those two spellings count.
bool in_trash_lane(std::string_view rel) {
  for (std::string_view lane : {"Trash", "trash"}) {
    if (rel == lane || (rel.starts_with(lane) && rel.size() > lane.size() && rel[lane.size()] == '/')) return true;
  }
  return false;
}

base::Status purge(CorpusState& state, std::string id) {
  return corpus::with_wire_item(
      state, id, [](CorpusStore& store, const std::string&, const std::string& item) -> base::Status {
        auto rel = store.resolve_note_rel(item);
        if (!rel) return base::fail(std::move(rel.error()));
        if (!in_trash_lane(*rel)) return base::fail(std::string(kOnlyTrash));
        return store.notes().purge(item);
      });
}

Reply rename_board(CorpusState& state, std::string id, std::string name) {
  auto renamed = corpus::with_wire_item(
      state, id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& rel) -> base::Result<corpus::NoteMeta> {
        auto meta = store.boards().rename_board(rel, name);
        if (!meta) return base::fail(std::move(meta.error()));
        return wire_summary(root_id, std::move(*meta));
      });
  return respond_note_summary(std::move(renamed));
}

base::Result<std::string> rename_managed_file(CorpusState& state, std::string id, std::string name) {
  return corpus::with_wire_item(
      state, id, [&](CorpusStore& store, const std::string& root_id, const std::string& rel) -> base::Result<std::string> {
        auto renamed = store.files().rename_managed_file(rel, name);
        if (!renamed) return base::fail(std::move(renamed.error()));
        return corpus::compose_root_id(root_id, *renamed);
      });
}

}  // namespace

void register_vault_move_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto id = arg<std::string>("id");
  auto name = arg<std::string>("name");

  table.add("corpus_move", handler(move, registry, id, arg<std::string>("targetFolder")));
  table.add("corpus_delete", handler(delete_item, registry, id));
  table.add("corpus_discard_blank", handler(discard_blank, registry, id));
  table.add("corpus_purge", handler(purge, registry, id));
  table.add("corpus_rename_board", handler(rename_board, registry, id, name));
  table.add("corpus_rename_managed_file", handler(rename_managed_file, registry, id, name));
}

}  // namespace commands
