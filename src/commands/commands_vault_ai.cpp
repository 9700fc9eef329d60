// The commands of the AI features: what the chosen chat model may see of
// the vault (the AI listing, the AI search, the readability probe), the save
// of a body it produced, the switch that lets on-device models read one
// secure note, and the filing fields the Librarian owns.
//
// Whether the model runs on this machine is decided once per call, before
// any vault work (commands::model_is_local); a model the chat model list
// does not know counts as remote. The three reads run on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/model_locality.h"
#include "commands/vault_replies.h"
#include "organizer/filer_fields.h"
#include "search/search_results.h"
#include "store/ai_edits.h"
#include "store/model_access.h"
#include "store/root_operations.h"

namespace commands {

namespace {

using store::CorpusState;
using store::CorpusStore;

bool local_model(Host& host, const std::string& model_id, const std::string& endpoint) {
  return model_is_local(host.states(), model_id, endpoint);
}

Reply notes_ai(CorpusState& state, Host& host, std::string model_id, std::string endpoint) {
  bool local = local_model(host, model_id, endpoint);
  return reply_from(store::notes_for_model(state, local),
                    [](const std::vector<store::NoteMeta>& notes) { return raw_json(store::to_json_text(notes)); });
}

Reply search_ai(CorpusState& state, Host& host, std::string query, std::optional<std::uint64_t> limit,
                std::optional<bool> include_reference, std::string model_id, std::string endpoint) {
  bool local = local_model(host, model_id, endpoint);
  auto hits = store::search_for_model(state, query, limit, include_reference, local);
  if (!hits) return std::unexpected(std::move(hits.error()));
  return search::search_results_json(std::move(*hits));
}

Reply readable_ids(CorpusState& state, Host& host, std::vector<std::string> ids, std::string model_id,
                   std::string endpoint) {
  bool local = local_model(host, model_id, endpoint);
  return Json(store::ids_readable_by_model(state, ids, local));
}

Reply write_ai(CorpusState& state, Host& host, std::string id, std::string body, std::string model_id,
               std::string endpoint, std::string expected_revision) {
  bool local = local_model(host, model_id, endpoint);
  return respond_note_meta(store::save_note_for_model(state, id, body, local, expected_revision));
}

Reply set_local_ai_access(CorpusState& state, std::string id, bool allowed) {
  return respond_unit(store::with_wire_item(
      state, id, [&](CorpusStore& store, const std::string&, const std::string& item) -> base::Status {
        return store::set_local_ai_access(store, item, allowed);
      }));
}

Reply set_ai_field(CorpusState& state, std::string id, std::string key, std::string value) {
  return respond_unit(store::with_wire_item(
      state, id, [&](CorpusStore& store, const std::string&, const std::string& item) -> base::Status {
        return organizer::set_ai_field(store, item, key, value);
      }));
}

}  // namespace

void register_vault_ai_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto model_id = arg<std::string>("modelId");
  auto endpoint = arg<std::string>("endpoint");
  auto id = arg<std::string>("id");

  table.add("corpus_notes_ai", "ai listing worker failed ({})", handler(notes_ai, registry, host(), model_id, endpoint));
  table.add("corpus_search_ai", "ai search worker failed ({})",
            handler(search_ai, registry, host(), arg<std::string>("query"), arg<std::optional<std::uint64_t>>("limit"),
                    arg<std::optional<bool>>("includeReference"), model_id, endpoint));
  table.add("corpus_readable_ids", "permission probe worker failed ({})",
            handler(readable_ids, registry, host(), arg<std::vector<std::string>>("ids"), model_id, endpoint));
  table.add("corpus_write_ai", handler(write_ai, registry, host(), id, arg<std::string>("body"), model_id, endpoint,
                                       arg<std::string>("expectedRevision")));
  table.add("corpus_set_local_ai_access", handler(set_local_ai_access, registry, id, arg<bool>("allowed")));
  table.add("corpus_set_ai_field",
            handler(set_ai_field, registry, id, arg<std::string>("key"), arg<std::string>("value")));
}

}  // namespace commands
