#pragma once
// A vault's full-text index: the on-disk index in `.velkin/search`, and the
// four operations the vault store uses on it. The index is a derived cache:
// any failure only makes the store scan its cached texts instead.
//
// The handle belongs to one store and is used by one thread at a time (the
// store's search runs under the vault registry's lock). Two processes may
// share one folder: the engine's writer lock admits one writer at a time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "search/index_schema.h"

namespace search {

class SearchIndex {
 public:
  struct State;  // the engine reader, the id → hash map and the vocabulary

  explicit SearchIndex(std::unique_ptr<State> state);
  ~SearchIndex();
  SearchIndex(SearchIndex&&) noexcept;
  SearchIndex& operator=(SearchIndex&&) noexcept;

  // The store's change generation at the last successful synchronisation;
  // none until the first one.
  std::optional<std::uint64_t> synced_generation;

  const std::filesystem::path& dir() const;
  // How many notes the index holds, as this handle knows it.
  std::size_t document_count() const;

  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Opens the index in `dir`, rebuilding it (empty) when the stamp is missing,
// names another schema version, or the engine cannot open what is there.
// The id → hash map is the id map file made for the current commit, mapped
// (see id_map.h), else the record the last commit wrote (read back from the
// documents when that record cannot be trusted); the vocabulary is read by
// the first query that expands its terms, from its cache file when that is
// current (see cache_file.h).
// Errors: "search reader: {}", "search index scan: {}", "search index read: {}"
// and those of `rebuild_index`. `anchor` is kept alive as long as the index
// is open: whatever `dir` leans on, such as the open folder handle that a
// /proc/self/fd/N path names.
base::Result<SearchIndex> open_index(const std::filesystem::path& dir, std::shared_ptr<const void> anchor = {});

// Removes the folder, creates it again with an empty index and writes the
// stamp. Errors: "wipe search index: {}", "create search index dir: {}",
// "create search index: {}", "write search stamp: {}".
base::Status rebuild_index(const std::filesystem::path& dir);

// Makes the index hold exactly `docs` (unchanged notes are left alone,
// changed and new ones replaced, missing ones deleted) and records
// `generation`. Returns at once when that generation is already synced. A
// large first pass into an empty index is built on several threads and put
// in place of the folder's empty index (see sharded_build.h).
// Errors: "search writer: {}" (another process is writing, for instance),
// "search add: {}", "search commit: {}", "search reload: {}"; the synced
// generation then stays as it was and nothing of the pass is kept.
base::Status sync_documents(SearchIndex& index, std::uint64_t generation, const std::vector<IndexDoc>& docs);
// The same for notes given as views, read only during the call.
base::Status sync_note_texts(SearchIndex& index, std::uint64_t generation, std::span<const NoteText> docs);

// Note ids best first (BM25), at most max(n, 1). A query in double quotes
// with two or more terms is a phrase; otherwise every term is required and
// matches each indexed word that contains it or, for terms of four or more
// code points, lies within one edit of it. Errors: "search query: {}",
// "search hit read: {}".
base::Result<std::vector<std::string>> search_ids(SearchIndex& index, std::string_view query, std::size_t n);

}  // namespace search
