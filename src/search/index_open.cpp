// Opening a vault's index: the stamp check, the rebuild of a stale or broken
// folder, the reader, and the id → hash map from its record (or, when the
// record cannot be trusted, read back from the documents).
#include <fmt/core.h>

#include <system_error>

#include "base/fnv1a.h"
#include "platform/path_ops.h"
#include "search/index_state.h"
#include "search/note_hashes.h"

namespace search {

SearchIndex::SearchIndex(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, because destroying the owned state needs its full
// definition.
SearchIndex::~SearchIndex() = default;
SearchIndex::SearchIndex(SearchIndex&&) noexcept = default;
SearchIndex& SearchIndex::operator=(SearchIndex&&) noexcept = default;

const std::filesystem::path& SearchIndex::dir() const { return state_->dir; }
// After an open that used the id map the table is still empty, so the count comes from the map
// until `ensure_hashes` has run.
std::size_t SearchIndex::document_count() const {
  return state_->hashes_loaded || !state_->ids ? state_->hashes.size() : state_->ids->size();
}

namespace {

// Fills the map from the record the last commit wrote; false (and an empty
// map) when there is none or it cannot be trusted. Throws Xapian::Error.
bool read_recorded_hashes(SearchIndex::State& state) {
  const std::string record = state.reader.get_metadata(std::string(kNoteHashesKey));
  if (record.empty()) return false;
  state.hashes.reserve(state.reader.get_doccount());
  const bool whole = decode_note_hashes(record, state.reader.get_revision(), state.reader.get_doccount(),
                                        [&](std::string_view id, std::uint64_t hash) {
                                          // Hands the decoder false when an id comes up a second
                                          // time.
                                          return state.hashes.emplace(id, SearchIndex::State::Known{hash, 0}).second;
                                        });
  // Entries decoded before the failure are dropped, so the document scan in `open_index` starts
  // from an empty table.
  if (!whole) state.hashes.clear();
  return whole;
}

}  // namespace

// Wipes the folder and creates an empty database in it. The stamp goes last: if anything stops the
// work earlier, the folder has no stamp and the next open rebuilds it again instead of using a
// half-made index.
base::Status rebuild_index(const std::filesystem::path& dir) {
  std::error_code ec;
  if (platform::files::exists(dir, ec)) {
    platform::files::remove_all(dir, ec);
    if (ec) return base::fail(fmt::format("wipe search index: {}", ec.message()));
  }
  platform::files::create_directories(dir, ec);
  if (ec) return base::fail(fmt::format("create search index dir: {}", ec.message()));
  try {
    Xapian::WritableDatabase created(dir.string(), Xapian::DB_CREATE | Xapian::DB_BACKEND_GLASS);
    created.close();
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("create search index: {}", describe_error(error)));
  } catch (const std::exception& error) {
    return base::fail(fmt::format("create search index: {}", error.what()));
  }
  return write_stamp(dir);
}

// Prefers the id slot and falls back to the document data. An empty result means neither holds an
// id, and callers skip such a document.
std::string stored_id(const Xapian::Document& doc) {
  std::string id = doc.get_value(kIdSlot);
  return id.empty() ? doc.get_data() : id;
}

namespace {

constexpr std::string_view kWordsFile = "velkin-cache-words.bin";
constexpr std::string_view kWordsMagic = "VWDS";
constexpr std::uint32_t kWordsVersion = 1;

}  // namespace

// Fills the vocabulary for the commit the reader sees, from the cache file or else by walking the
// engine's terms. The forward table goes too, because its entries are indexes into this
// vocabulary. The loaded flag is cleared first and set only at the end: if the walk throws
// halfway, the partial list is not taken for a whole one, and the next call clears it.
void load_vocabulary(SearchIndex::State& state) {
  state.forward.reset();
  state.vocabulary.clear();
  state.vocabulary_loaded = false;
  state.vocabulary_stamp.reset();
  const CacheStamp stamp = cache_stamp(state.reader);
  if (auto file = read_cache_file(state.dir / kWordsFile, kWordsMagic, kWordsVersion, stamp)) {
    if (state.vocabulary.restore(file->payload)) {
      ++state.vocabulary_restores;
      state.vocabulary_loaded = true;
      state.vocabulary_stamp = stamp;
      return;
    }
  }
  // The engine lists each term once, in order.
  for (auto it = state.reader.allterms_begin(); it != state.reader.allterms_end(); ++it) {
    const std::string& term = *it;
    // Leaves out the id terms, which `id_term` starts with a capital Q.
    if (is_word_term(term)) state.vocabulary.add_new(term);
  }
  ++state.vocabulary_scans;
  state.vocabulary_loaded = true;
  state.vocabulary_stamp = stamp;
  (void)write_cache_file(state.dir / kWordsFile, kWordsMagic, kWordsVersion, stamp, state.vocabulary.serialize());
}

// Identifies one commit of one database. Revision numbers alone could repeat after a rebuild, but
// a newly created database has another UUID, so cache files of the old one do not match.
CacheStamp cache_stamp(const Xapian::Database& reader) {
  return CacheStamp{static_cast<std::uint64_t>(reader.get_revision()), base::fnv1a64(reader.get_uuid())};
}

// Returns the mapped table for the reader's commit, or null. The pointer is into `state` and lasts
// only until a call for another commit replaces the table. The vocabulary must be of the same
// commit, since the file stores word indexes rather than words.
const MappedForwardIndex* current_forward_file(SearchIndex::State& state) {
  const CacheStamp stamp = cache_stamp(state.reader);
  if (!state.vocabulary_loaded || state.vocabulary_stamp != stamp) return nullptr;
  // A failed attempt is remembered as well, so a missing or unusable file is not tried again for
  // each query on the same commit.
  if (state.forward_file_tried && state.forward_file_stamp == stamp) {
    return state.forward_file ? &*state.forward_file : nullptr;
  }
  state.forward_file.reset();
  state.forward_file_tried = true;
  state.forward_file_stamp = stamp;
  if (auto file = read_cache_file(state.dir / kForwardFile, kForwardMagic, kForwardVersion, stamp)) {
    state.forward_file = MappedForwardIndex::read(std::move(*file), state.vocabulary.size());
  }
  return state.forward_file ? &*state.forward_file : nullptr;
}

void save_forward_file(SearchIndex::State& state) {
  try {
    const CacheStamp stamp = cache_stamp(state.reader);
    // Entries written under one commit's stamp but numbered by another's vocabulary would name the
    // wrong words, so nothing is saved unless the two agree.
    if (!state.forward.ready() || state.vocabulary_stamp != stamp) return;
    if (auto payload = state.forward.serialize(state.vocabulary.size())) {
      (void)write_cache_file(state.dir / kForwardFile, kForwardMagic, kForwardVersion, stamp, *payload);
    }
  } catch (const Xapian::Error&) {
    // A later load writes it.
  }
}

// Copies the id map into the hash table, once. Code that needs `state.hashes` must call this
// first, because an open through the id map leaves the table empty.
void ensure_hashes(SearchIndex::State& state) {
  if (state.hashes_loaded) return;
  if (state.ids) {
    state.hashes.reserve(state.ids->size());
    for (std::size_t i = 0; i < state.ids->size(); ++i) {
      const IdMap::Entry entry = state.ids->at(i);
      state.hashes.emplace(entry.id, SearchIndex::State::Known{entry.hash, 0});
    }
  }
  state.hashes_loaded = true;
}

// Writes the id map only if the hash table and the reader describe the same notes: equal counts,
// and each stored id known to the table. Otherwise it returns without a file, and the next open
// takes a slower path.
void save_id_map(SearchIndex::State& state) {
  try {
    const CacheStamp stamp = cache_stamp(state.reader);
    if (state.reader.get_doccount() != state.hashes.size()) return;
    std::vector<IdMap::Entry> entries;
    entries.reserve(state.hashes.size());
    for (auto it = state.reader.valuestream_begin(kIdSlot); it != state.reader.valuestream_end(kIdSlot); ++it) {
      auto known = state.hashes.find(*it);
      if (known == state.hashes.end()) return;
      // The id borrows the table's key, so `state.hashes` must not change until `encode` has
      // copied the bytes.
      entries.push_back(IdMap::Entry{known->first, known->second.hash, it.get_docid()});
    }
    // The value stream passes over documents with no id slot. If one note of ten keeps its id only
    // in the document data, nine entries face ten hashes and no file is written.
    if (entries.size() != state.hashes.size()) return;
    (void)write_cache_file(state.dir / kIdMapFile, kIdMapMagic, kIdMapVersion, stamp, IdMap::encode(std::move(entries)));
  } catch (const Xapian::Error&) {
    // The next open reads the record instead.
  }
}

// Opens the reader, rebuilding the folder if its stamp is not current or the database will not
// open. The hashes then come from the cheapest source that holds up: the id map, the recorded
// hashes, or a read of every document. Errors after the reader is open are returned and do not
// cause a rebuild.
base::Result<SearchIndex> open_index(const std::filesystem::path& dir, std::shared_ptr<const void> anchor) {
  auto state = std::make_unique<SearchIndex::State>();
  state->dir = dir;
  state->anchor = std::move(anchor);
  // The database that opens is the reader: opening it again would read
  // every table's header a second time.
  bool opened = false;
  if (stamp_is_current(dir)) {
    try {
      state->reader = Xapian::Database(dir.string(), Xapian::DB_BACKEND_GLASS);
      opened = true;
    } catch (const Xapian::Error&) {
      // Whatever is there cannot be used: start afresh below.
    }
  }
  if (!opened) {
    if (auto rebuilt = rebuild_index(dir); !rebuilt) return base::fail(rebuilt.error());
    try {
      state->reader = Xapian::Database(dir.string(), Xapian::DB_BACKEND_GLASS);
    } catch (const Xapian::Error& error) {
      return base::fail(fmt::format("search reader: {}", describe_error(error)));
    } catch (const std::exception& error) {
      return base::fail(fmt::format("search reader: {}", error.what()));
    }
  }

  // Names the step for the error message. The loop below switches it around each document read, so
  // a failure while moving to the next document is again reported as a scan error.
  const char* stage = "search index scan: {}";
  try {
    // The id map made for exactly this commit stands for the record, which
    // the same process wrote with it.
    const CacheStamp stamp = cache_stamp(state->reader);
    if (auto file = read_cache_file(dir / kIdMapFile, kIdMapMagic, kIdMapVersion, stamp)) {
      // The map must also cover every document, or notes absent from it would be missing from the
      // count and the hash table.
      if (auto ids = IdMap::read(std::move(*file)); ids && ids->size() == state->reader.get_doccount()) {
        state->ids = std::move(*ids);
        state->ids_stamp = stamp;
        // Tells `document_count` to ask the map and `ensure_hashes` that the table is still to be
        // filled.
        state->hashes_loaded = false;
        state->hashes_recorded = true;
        return SearchIndex(std::move(state));
      }
    }
    if (read_recorded_hashes(*state)) {
      state->hashes_recorded = true;
      // Leaves an id map behind, so the next open of this commit can skip decoding the record.
      save_id_map(*state);
      return SearchIndex(std::move(state));
    }
    // An empty index has nothing to record; any other without a record it
    // can trust gets one from the next sync.
    state->hashes_recorded = state->reader.get_doccount() == 0;
    // The posting list of the empty term runs over every document in the database.
    for (auto it = state->reader.postlist_begin(""); it != state->reader.postlist_end(""); ++it) {
      stage = "search index read: {}";
      Xapian::Document doc = state->reader.get_document(*it);
      std::string id = stored_id(doc);
      auto hash = decode_u64(doc.get_value(kHashSlot));
      // A document without an id or a well-formed hash stays out of the table, which can then hold
      // fewer notes than the reader has documents.
      if (!id.empty() && hash) state->hashes.emplace(std::move(id), SearchIndex::State::Known{*hash, 0});
      stage = "search index scan: {}";
    }
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format(fmt::runtime(stage), describe_error(error)));
  } catch (const std::exception& error) {
    return base::fail(fmt::format(fmt::runtime(stage), error.what()));
  }
  return SearchIndex(std::move(state));
}

}  // namespace search
