#pragma once
// The Librarian switch of one opened vault: its settings file read through
// the store, then judged by organizer::librarian_enabled.
#include "base/result.h"
#include "organizer/librarian_enabled.h"

namespace store {
class CorpusStore;
}

namespace organizer {

// Nothing when the organizer may write the vault; otherwise the refusal
// "This vault's Librarian is off — nothing files or enriches it." (also when
// the settings file cannot be read). Writes nothing.
base::Status librarian_enabled(const store::CorpusStore& store);

}  // namespace organizer
