// Filing notes into the Library's areas, the areas' index notes, and the
// two ways the front end names an item (its id, its path) with the clean-up
// of leftover aliases.
//
// The filing commands call the Librarian's operations (organizer/
// note_filing.h) and answer with the store's own ids and paths, never
// composed with the root: the front end passes them back to the organizer,
// which works within one root. The naming commands answer wire ids.
#include <string>

#include "commands/command_table.h"
#include "commands/vault_replies.h"
#include "organizer/note_filing.h"
#include "store/corpus_alias_cleanup.h"
#include "store/corpus_state.h"
#include "store/notes.h"
#include "store/wire_ids.h"

namespace commands {

namespace {

using store::CorpusState;
using store::CorpusStore;

Reply filer_move(CorpusState& state, std::string id, std::string target_folder) {
  return respond_note_summary(store::with_wire_item(
      state, id, [&](CorpusStore& store, const std::string&, const std::string& item) {
        return organizer::filer_move(store, item, target_folder);
      }));
}

base::Result<std::string> file_note(CorpusState& state, std::string id) {
  return store::with_wire_item(
      state, id, [](CorpusStore& store, const std::string&, const std::string& item) -> base::Result<std::string> {
        auto filed = organizer::file_note(store, item);
        if (!filed) return base::fail(std::move(filed.error()));
        // The note stays filed when this lookup fails; the sentence still
        // tells the front end it has no path to show.
        return store.rel_for_id(filed->id);
      });
}

base::Status write_index(CorpusState& state, std::string area, std::string body) {
  return store::with_default_root(
      state, [&](CorpusStore& store) { return organizer::write_area_index(store, area, body); });
}

base::Result<std::string> resolve_ref(CorpusState& state, std::string target) {
  return store::with_wire_item(
      state, target,
      [](CorpusStore& store, const std::string& root_id, const std::string& item) -> base::Result<std::string> {
        auto id = store.wire_id_of(item);
        if (!id) return base::fail(std::move(id.error()));
        return store::compose_root_id(root_id, *id);
      });
}

base::Result<std::string> note_path(CorpusState& state, std::string id) {
  return store::with_wire_item(
      state, id,
      [](CorpusStore& store, const std::string& root_id, const std::string& item) -> base::Result<std::string> {
        auto rel = store.resolve_note_rel(item);
        if (!rel) return base::fail(std::move(rel.error()));
        return store::compose_root_id(root_id, *rel);
      });
}

Reply alias_cleanup(CorpusState& state, bool apply) {
  auto report = store::with_default_root(state, [&](CorpusStore& store) { return store.notes().alias_cleanup(apply); });
  return reply_from(std::move(report), [](const store::AliasCleanupReport& counts) {
    Json out;
    out["notes"] = counts.notes;
    out["aliases"] = counts.aliases;
    out["keptLinked"] = counts.kept_linked;
    return out;
  });
}

}  // namespace

void register_vault_filing_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto id = arg<std::string>("id");

  table.add("corpus_filer_move", handler(filer_move, registry, id, arg<std::string>("targetFolder")));
  table.add("corpus_file_note", handler(file_note, registry, id));
  table.add("corpus_write_index", handler(write_index, registry, arg<std::string>("area"), arg<std::string>("body")));
  table.add("corpus_resolve_ref", handler(resolve_ref, registry, arg<std::string>("target")));
  table.add("corpus_note_path", handler(note_path, registry, id));
  table.add("corpus_alias_cleanup", handler(alias_cleanup, registry, arg<bool>("apply")));
}

}  // namespace commands
