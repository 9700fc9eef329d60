#pragma once
// Opening a folder as a store the way the application does: the vault
// contract decides what kind of root it is (contract vault, format out of
// range, plain folder with marker traces), and a misplaced or lost marker is
// restored first when the root may be written.
#include <filesystem>

#include "base/clock.h"
#include "base/result.h"
#include "store/corpus_store.h"
#include "store/root_profile.h"

namespace vault {

// The folder's profile as it is now. A contract vault is a folder whose
// tavrin.json is a valid marker; it is out of range when its contract
// version is missing or unsupported. Marker traces are looked for only in a
// plain folder opened for writing (nothing else uses them). Only reads.
store::RootProfile root_profile(const std::filesystem::path& root, bool read_only);

// Heals the marker when writable (a failure is only noted on standard
// error), then opens the store with the folder's profile. The errors are
// CorpusStore::open's.
base::Result<store::CorpusStore> open_store(const std::filesystem::path& root, bool read_only,
                                     base::Clock& clock = base::real_clock());

}  // namespace vault
