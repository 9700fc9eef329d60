#pragma once
// What one chat model may see of the vault, and the save of a body it
// produced, on the registry of vault roots. The caller decides once, before
// any lock is taken, whether the model runs on this machine (`local_model`)
// and hands the answer in.
//
// The listings keep a candidate only when the store's AI read rule
// (Notes::read_for_ai) lets this model read it; a candidate left out is
// never explained, and a poisoned registry lock, an unregistered root or a
// refusal only drops that candidate. The lock is taken once per candidate,
// so other commands run in between.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "search/search_match.h"
#include "store/corpus_state.h"
#include "store/note_meta.h"
#include "store/root_operations.h"

namespace store {

// Whether the model may read the item the wire id names.
bool readable_by_model(CorpusState& state, std::string_view wire_id, bool local_model);

// The active vault's notes, boards and files (active_listing), then the
// reference notes of every root (all_reference_notes), that the model may
// read, in that order. Either listing's failure is the answer.
base::Result<std::vector<NoteMeta>> notes_for_model(CorpusState& state, bool local_model);

// The hits of search_active (cut to the limit first) that the model may
// read. The search's failure is the answer.
base::Result<std::vector<search::SearchHit>> search_for_model(CorpusState& state, std::string_view query,
                                                                    std::optional<std::uint64_t> limit,
                                                                    std::optional<bool> include_reference,
                                                                    bool local_model);

// The given wire ids the model may read, each as given, in order,
// duplicates kept.
std::vector<std::string> ids_readable_by_model(CorpusState& state, const std::vector<std::string>& ids,
                                               bool local_model);

// The AI save (store::write_for_ai) of the note the wire id names, under
// the registry's lock; ids in the answer are wire ids of the note's root.
// While the secure passages are being warmed it waits first, holding no lock.
base::Result<WriteResult> save_note_for_model(CorpusState& state, std::string_view wire_id, std::string_view body,
                                              bool local_model, std::string_view expected_revision);

}  // namespace store
