#pragma once
// What an open index handle holds; shared by the open, sync and query code.
#include <xapian.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "search/forward_index.h"
#include "search/search_index.h"
#include "search/vocabulary.h"

namespace search_index {

// The engine's description of its error, as the sentences show it.
inline std::string describe_error(const Xapian::Error& error) { return error.get_description(); }

struct SearchIndex::State {
  std::filesystem::path dir;
  std::shared_ptr<const void> anchor;
  // Sees new commits only when reopened after this process's own commits.
  Xapian::Database reader;
  struct Known {
    std::uint64_t hash = 0;
    std::uint64_t seen_in_pass = 0;  // marks the notes a sync pass was given
  };
  // Note id → content hash of the document the index holds for it.
  std::unordered_map<std::string, Known> hashes;
  std::uint64_t passes = 0;
  // Whether the index's id → hash record matches the map; when not, the next
  // sync writes it even if no note changed.
  bool hashes_recorded = false;
  // Read from the index by the first query that expands its terms, and
  // dropped again when enough changed that reading it afresh is cheaper than
  // following each change.
  Vocabulary vocabulary;
  bool vocabulary_loaded = false;
  // Loaded on the first query that needs it; dropped whenever the
  // vocabulary is read afresh (its word indexes change then).
  ForwardIndex forward;
  // Set when a commit went through but the reader has not yet caught up.
  bool reload_pending = false;
};

// The note id a stored document holds (see kIdSlot). Throws Xapian::Error.
std::string stored_id(const Xapian::Document& doc);

// Fills the vocabulary from the reader's word terms (and drops the forward
// index, whose word indexes it invalidates). Throws Xapian::Error.
void load_vocabulary(SearchIndex::State& state);

}  // namespace search_index
