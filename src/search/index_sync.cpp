// Bringing the index in line with the store's notes. Each pass runs in one
// engine transaction: either every change of the pass is committed or none
// is, and the id → hash map follows only what was committed.
#include <fmt/core.h>

#include <unordered_map>

#include "search/index_state.h"
#include "search/tokenizer.h"

namespace search_index {

namespace {

// More replaced documents than this and the vocabulary is read back from the
// index instead of being extended term by term.
constexpr std::size_t kBulkChange = 2000;

// Positions skipped between the texts of one note, so a phrase never runs
// from the title into the body.
constexpr std::uint32_t kValueGap = 1;

std::string describe(const Xapian::Error& error) { return error.get_description(); }

// A document the pass added, for the forward index once it is committed.
struct Added {
  Xapian::docid docid;
  const IndexDoc* note;
  ForwardIndex::Words words;
};

Xapian::Document build_document(const IndexDoc& note, std::uint64_t hash, std::vector<std::string>* new_terms,
                                const Vocabulary& vocabulary) {
  Xapian::Document doc;
  doc.set_data(note.id);
  doc.add_boolean_term(id_term(note.id));
  doc.add_value(kHashSlot, encode_u64(hash));
  doc.add_value(kSecureSlot, encode_u64(note.secure ? 1 : 0));
  std::uint32_t position = 1;
  auto sink = [&](const std::string& term, std::uint32_t pos) {
    doc.add_posting(term, pos);
    if (new_terms != nullptr && !vocabulary.contains(term)) new_terms->push_back(term);
  };
  for (const std::string* text : {&note.text1, &note.text2, &note.text3}) {
    if (text->empty()) continue;
    tokenize(*text, position, sink);
    position += kValueGap;
  }
  return doc;
}

// Carries the writer through one transaction; whatever is not committed when
// it goes away is cancelled, never committed by the engine's destructor.
class Pass {
 public:
  explicit Pass(Xapian::WritableDatabase& db) : db_(db) {}
  ~Pass() {
    if (open_) {
      try {
        db_.cancel_transaction();
      } catch (...) {
      }
    }
    try {
      db_.close();
    } catch (...) {
    }
  }
  void begin() {
    db_.begin_transaction(true);
    open_ = true;
  }
  void commit() {
    db_.commit_transaction();
    open_ = false;
  }

 private:
  Xapian::WritableDatabase& db_;
  bool open_ = false;
};

}  // namespace

base::Status sync_documents(SearchIndex& index, std::uint64_t generation, const std::vector<IndexDoc>& docs) {
  if (index.synced_generation == generation) return {};
  SearchIndex::State& state = index.state();

  Xapian::WritableDatabase writer;
  try {
    writer = Xapian::WritableDatabase(state.dir.string(), Xapian::DB_OPEN | Xapian::DB_BACKEND_GLASS);
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search writer: {}", describe(error)));
  } catch (const std::exception& error) {
    return base::fail(fmt::format("search writer: {}", error.what()));
  }
  Pass pass(writer);

  // What the pass changes, applied to the map only once it is committed.
  std::unordered_map<std::string, std::uint64_t> updated;
  std::vector<std::string> removed;
  std::vector<std::string> new_terms;
  std::size_t replaced = 0;

  try {
    pass.begin();
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search writer: {}", describe(error)));
  }

  // Find the changes first, so a bulk pass can skip per-term bookkeeping.
  const std::uint64_t mark = ++state.passes;
  const std::vector<std::uint64_t> hashes = content_hashes(docs);
  std::vector<std::pair<const IndexDoc*, std::uint64_t>> changed;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const IndexDoc& note = docs[i];
    const std::uint64_t hash = hashes[i];
    auto known = state.hashes.find(note.id);
    if (known != state.hashes.end()) known->second.seen_in_pass = mark;
    if (!updated.empty()) {
      if (auto it = updated.find(note.id); it != updated.end()) {
        if (it->second == hash) continue;
        it->second = hash;
        changed.emplace_back(&note, hash);
        continue;
      }
    }
    if (known != state.hashes.end() && known->second.hash == hash) continue;
    updated.emplace(note.id, hash);
    changed.emplace_back(&note, hash);
  }
  for (const auto& [id, known] : state.hashes) {
    if (known.seen_in_pass != mark) removed.push_back(id);
  }
  const bool bulk = changed.size() > kBulkChange;
  const bool follow_forward = state.forward.ready() && !bulk;
  std::vector<Added> added;
  std::vector<Xapian::docid> gone;

  try {
    for (const auto& [note, hash] : changed) {
      Xapian::Document doc = build_document(*note, hash, bulk ? nullptr : &new_terms, state.vocabulary);
      Xapian::docid docid = writer.replace_document(id_term(note->id), doc);
      if (state.hashes.contains(note->id)) ++replaced;
      if (follow_forward) {
        Added& entry = added.emplace_back(Added{docid, note, {}});
        for (auto term = doc.termlist_begin(); term != doc.termlist_end(); ++term) {
          entry.words.emplace_back(*term, term.get_wdf());
        }
      }
    }
    for (const std::string& id : removed) {
      const std::string term = id_term(id);
      if (follow_forward) {
        for (auto it = state.reader.postlist_begin(term); it != state.reader.postlist_end(term); ++it) {
          gone.push_back(*it);
        }
      }
      writer.delete_document(term);
    }
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search add: {}", describe(error)));
  } catch (const std::exception& error) {
    return base::fail(fmt::format("search add: {}", error.what()));
  }

  if (!changed.empty() || !removed.empty()) {
    try {
      pass.commit();
    } catch (const Xapian::Error& error) {
      return base::fail(fmt::format("search commit: {}", describe(error)));
    }
    // From here on the index holds the pass: the in-memory views follow it.
    for (auto& [id, hash] : updated) state.hashes[id].hash = hash;
    for (const std::string& id : removed) state.hashes.erase(id);
    state.vocabulary.mark_stale(replaced + removed.size());
    if (bulk || state.vocabulary.stale() > std::max<std::size_t>(kBulkChange, state.hashes.size() / 4)) {
      state.vocabulary_outdated = true;
      state.forward.reset();
    } else {
      for (const std::string& term : new_terms) state.vocabulary.add(term);
      if (follow_forward) {
        for (Xapian::docid docid : gone) state.forward.remove(docid);
        for (const Added& entry : added) state.forward.set(entry.docid, entry.note->id, entry.words, state.vocabulary);
      }
    }
    state.reload_pending = true;
  }

  if (state.reload_pending) {
    try {
      state.reader.reopen();
      state.reload_pending = false;
      if (state.vocabulary_outdated) {
        load_vocabulary(state);
        state.vocabulary_outdated = false;
      }
    } catch (const Xapian::Error& error) {
      return base::fail(fmt::format("search reload: {}", describe(error)));
    }
  }

  index.synced_generation = generation;
  return {};
}

}  // namespace search_index
