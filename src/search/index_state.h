#pragma once
// What an open index handle holds; shared by the open, sync and query code.
#include <xapian.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "search/forward_index.h"
#include "search/id_map.h"
#include "search/search_index.h"
#include "search/vocabulary.h"

namespace search {

// The engine's description of its error, as the sentences show it.
inline std::string describe_error(const Xapian::Error& error) { return error.get_description(); }

// Hashes strings and string views alike, so maps keyed by ids are asked with
// the views a pass is given, without a copy of each id.
struct IdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};

template <class Value>
using IdTable = std::unordered_map<std::string, Value, IdHash, std::equal_to<>>;

struct SearchIndex::State {
  std::filesystem::path dir;
  std::shared_ptr<const void> anchor;
  // Sees new commits only when reopened after this process's own commits.
  Xapian::Database reader;
  struct Known {
    std::uint64_t hash = 0;
    std::uint64_t seen_in_pass = 0;  // marks the notes a sync pass was given
  };
  // Note id → content hash of the document the index holds for it; filled
  // from `ids` only when a sync needs it (`hashes_loaded`).
  IdTable<Known> hashes;
  bool hashes_loaded = true;
  // The id map the open found current for `ids_stamp`; dropped by this
  // process's own commits (which write the next one).
  std::optional<IdMap> ids;
  CacheStamp ids_stamp;
  std::uint64_t passes = 0;
  // Whether the index's id → hash record matches the map; when not, the next
  // sync writes it even if no note changed.
  bool hashes_recorded = false;
  // Read from the index by the first query that expands its terms, and
  // dropped again when enough changed that reading it afresh is cheaper than
  // following each change.
  Vocabulary vocabulary;
  bool vocabulary_loaded = false;
  // The commit whose words the vocabulary holds, in their order there; a
  // vocabulary that sync passes have added words to matches no commit.
  std::optional<CacheStamp> vocabulary_stamp;
  // How often the vocabulary was read from the engine's terms, and how often
  // from its cache file instead.
  std::size_t vocabulary_scans = 0;
  std::size_t vocabulary_restores = 0;
  // Loaded on the first query that needs it; dropped whenever the
  // vocabulary is read afresh (its word indexes change then).
  ForwardIndex forward;
  // The forward index's cache file, mapped by the first query that can use
  // it; only for the commit it was made for (`forward_file_stamp`).
  std::optional<MappedForwardIndex> forward_file;
  CacheStamp forward_file_stamp;
  bool forward_file_tried = false;
  // Set when a commit went through but the reader has not yet caught up.
  bool reload_pending = false;
};

// The note id a stored document holds (see kIdSlot). Throws Xapian::Error.
std::string stored_id(const Xapian::Document& doc);

// Fills the vocabulary from its cache file when that is current, else from
// the reader's word terms, then saving the file (and drops the forward
// index, whose word indexes it invalidates). Throws Xapian::Error.
void load_vocabulary(SearchIndex::State& state);

// The reader's current stamp, for its cache files. Throws Xapian::Error.
CacheStamp cache_stamp(const Xapian::Database& reader);

// The forward index's cache file for the reader's commit when it is current
// and the vocabulary in memory is that commit's; null otherwise. Throws
// Xapian::Error.
const MappedForwardIndex* current_forward_file(SearchIndex::State& state);

// Saves the loaded forward index when the vocabulary is the reader's
// commit's. Never fails: the file is a cache.
void save_forward_file(SearchIndex::State& state);

// Fills `hashes` from the id map unless it is filled.
void ensure_hashes(SearchIndex::State& state);

// Writes the id map for the reader's revision from `hashes` and the
// documents' ids; nothing when a document has no id value (an index of an
// older layout) or the two do not agree. Never fails: the map is a cache.
void save_id_map(SearchIndex::State& state);

}  // namespace search
