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
  Vocabulary vocabulary;
  // Loaded on the first query that needs it; dropped whenever the
  // vocabulary is read afresh (its word indexes change then).
  ForwardIndex forward;
  // Set when a commit went through but the reader has not yet caught up.
  bool reload_pending = false;
  // Set when enough changed that the vocabulary is read afresh after the
  // reader has caught up.
  bool vocabulary_outdated = false;
};

// The note id a stored document holds (see kIdSlot). Throws Xapian::Error.
std::string stored_id(const Xapian::Document& doc);

// Fills the vocabulary from the reader's word terms (and drops the forward
// index, whose word indexes it invalidates).
void load_vocabulary(SearchIndex::State& state);

}  // namespace search_index
