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
#include "commands/vault_replies.h"
#include "store/boards.h"
#include "store/corpus_state.h"
#include "store/root_operations.h"
#include "store/managed_files.h"
#include "store/note_meta.h"
#include "store/notes.h"
#include "store/wire_ids.h"

namespace commands {

namespace {

using store::CorpusState;
using store::CorpusStore;

Reply move(CorpusState& state, std::string id, std::string target_folder) {
  return respond_note_summary(store::move_note(state, id, target_folder));
}

base::Status delete_item(CorpusState& state, std::string id) {
  return store::with_wire_item(state, id, [](CorpusStore& store, const std::string&, const std::string& item) {
    return store.notes().delete_item(item);
  });
}

base::Status discard_blank(CorpusState& state, std::string id) {
  return store::with_wire_item(state, id, [](CorpusStore& store, const std::string&, const std::string& item) {
    return store.notes().discard_blank(item);
  });
}

base::Status purge(CorpusState& state, std::string id) { return store::purge_from_trash(state, id); }

Reply rename_board(CorpusState& state, std::string id, std::string name) {
  auto renamed = store::with_wire_item(
      state, id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& rel) -> base::Result<store::NoteMeta> {
        auto meta = store.boards().rename_board(rel, name);
        if (!meta) return base::fail(std::move(meta.error()));
        return store::wire_note_summary(root_id, std::move(*meta));
      });
  return respond_note_summary(std::move(renamed));
}

base::Result<std::string> rename_managed_file(CorpusState& state, std::string id, std::string name) {
  return store::with_wire_item(
      state, id, [&](CorpusStore& store, const std::string& root_id, const std::string& rel) -> base::Result<std::string> {
        auto renamed = store.files().rename_managed_file(rel, name);
        if (!renamed) return base::fail(std::move(renamed.error()));
        return store::compose_root_id(root_id, *renamed);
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
