/*
 * Hands the settings text, or its failed read, to the text-based overload.
 */
#include "organizer/librarian_enabled_store.h"

#include "store/corpus_store.h"

namespace organizer {

base::Status librarian_enabled(const store::CorpusStore& store) {
  return librarian_enabled(store.dot_read("settings"));
}

}  // namespace organizer
