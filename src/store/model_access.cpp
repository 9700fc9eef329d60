/*
 * Limits what a model is shown by trying the model's own read on each candidate. Note listings,
 * search hits and id lists are gathered first, then filtered through one shared helper that drops
 * entries whose read fails. Saving takes a separate path through write_for_ai, once the secret
 * fingerprints are warm. Items are named by wire ids, which with_wire_item resolves to a store and
 * an item in it.
 */
#include "store/model_access.h"

#include <algorithm>
#include <utility>

#include "store/ai_edits.h"
#include "store/notes.h"
#include "store/secret_fingerprints.h"

namespace store {

namespace {

// Keeps the order of the remaining candidates. Each one costs a read of its item, so long lists
// are expensive.
template <class T, class IdOf>
std::vector<T> keep_readable(CorpusState& state, std::vector<T> candidates, bool local_model, IdOf id_of) {
  std::erase_if(candidates, [&](const T& candidate) { return !readable_by_model(state, id_of(candidate), local_model); });
  return candidates;
}

}  // namespace

// Any failure counts as unreadable, a failed lookup as much as a refusal; the text itself is
// discarded.
bool readable_by_model(CorpusState& state, std::string_view wire_id, bool local_model) {
  auto read = with_wire_item(state, wire_id,
                             [&](CorpusStore& store, const std::string&, const std::string& item) -> base::Status {
                               auto text = store.notes().read_for_ai(item, local_model);
                               if (!text) return base::fail(std::move(text.error()));
                               return {};
                             });
  return read.has_value();
}

// Active notes come first, then reference notes. If either listing fails the whole call fails, so
// a partial list is not mistaken for a full one.
base::Result<std::vector<NoteMeta>> notes_for_model(CorpusState& state, bool local_model) {
  auto listing = active_listing(state);
  if (!listing) return base::fail(std::move(listing.error()));
  auto reference = all_reference_notes(state);
  if (!reference) return base::fail(std::move(reference.error()));
  std::vector<NoteMeta> candidates = listing->notes();
  candidates.insert(candidates.end(), std::make_move_iterator(reference->begin()),
                    std::make_move_iterator(reference->end()));
  return keep_readable(state, std::move(candidates), local_model, [](const NoteMeta& note) { return note.id; });
}

base::Result<std::vector<search::SearchHit>> search_for_model(CorpusState& state, std::string_view query,
                                                                    std::optional<std::uint64_t> limit,
                                                                    std::optional<bool> include_reference,
                                                                    bool local_model) {
  // The limit applies before the filter: with a limit of 10 and 3 unreadable hits, 7 are answered.
  auto hits = search_active(state, query, limit, include_reference);
  if (!hits) return base::fail(std::move(hits.error()));
  return keep_readable(state, std::move(*hits), local_model,
                       [](const search::SearchHit& hit) { return hit.id; });
}

std::vector<std::string> ids_readable_by_model(CorpusState& state, const std::vector<std::string>& ids,
                                               bool local_model) {
  return keep_readable(state, ids, local_model, [](const std::string& id) { return id; });
}

base::Result<WriteResult> save_note_for_model(CorpusState& state, std::string_view wire_id, std::string_view body,
                                              bool local_model, std::string_view expected_revision) {
  // Waited for here, before the registry's lock: the start-up walk that ends
  // the warming takes that lock root by root.
  store::secret::SecureFingerprints::process().wait_until_warm();
  return with_wire_item(
      state, wire_id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& item) -> base::Result<WriteResult> {
        // `expected_revision` is passed on unchanged, and a refused write comes back as its error.
        auto written = write_for_ai(store, item, body, local_model, expected_revision);
        if (!written) return base::fail(std::move(written.error()));
        return qualify_write_result(root_id, std::move(*written));
      });
}

}  // namespace store
