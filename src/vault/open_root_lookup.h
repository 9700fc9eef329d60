#pragma once
// The contract writers' view of the running application's open roots: the
// suppress set of the open root whose folder is a given one, so a note
// written into a contract vault is not reported back by that root's watcher.
#include "store/corpus_state.h"
#include "vault/contract_note.h"

namespace vault {

// Looks the folder up among the roots of `state` under its lock, comparing
// canonical folders (a root whose folder cannot be canonicalised is passed
// over). No match: a null set. A poisoned lock: "corpus lock poisoned". The
// lookup refers to `state`, which must outlive it.
OpenRootLookup open_root_lookup(store::CorpusState& state);

}  // namespace vault
