// Bringing the index in line with the store's notes. Each pass runs in one
// engine transaction: either every change of the pass is committed or none
// is, and the id → hash map follows only what was committed.
#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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
  doc.add_value(kIdSlot, note.id);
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

const Vocabulary kNoVocabulary;

using Changed = std::vector<std::pair<const IndexDoc*, std::uint64_t>>;

// A run of built documents, in the order of the changed notes.
struct Batch {
  std::vector<Xapian::Document> docs;
  std::vector<ForwardIndex::Words> words;  // only when asked for
  std::string error;
  bool ready = false;
};

// Builds the documents of many notes on a few threads while the calling
// thread hands them to the engine (which takes them one at a time) through
// `consume(first, batch)`, in order. Tokenizing and assembling a document
// costs about as much as the engine's own work for it. Errors of building
// come back as "search add: {}" texts thrown as std::runtime_error.
template <class Consume>
void build_in_order(const Changed& changed, bool keep_words, Consume&& consume) {
  constexpr std::size_t kBatch = 64;
  constexpr std::size_t kAhead = 32;  // batches built ahead of the engine
  const std::size_t batches = (changed.size() + kBatch - 1) / kBatch;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned workers = std::clamp(hardware - 1, 1u, 3u);

  std::vector<Batch> slots(batches);
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t next = 0, consumed = 0;
  bool stop = false;

  auto work = [&] {
    for (;;) {
      std::size_t b;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return stop || next >= batches || next < consumed + kAhead; });
        if (stop || next >= batches) return;
        b = next++;
      }
      Batch batch;
      try {
        const std::size_t end = std::min(changed.size(), (b + 1) * kBatch);
        batch.docs.reserve(end - b * kBatch);
        for (std::size_t i = b * kBatch; i < end; ++i) {
          const auto& [note, hash] = changed[i];
          Xapian::Document& doc = batch.docs.emplace_back(build_document(*note, hash, nullptr, kNoVocabulary));
          if (keep_words) {
            ForwardIndex::Words& words = batch.words.emplace_back();
            for (auto term = doc.termlist_begin(); term != doc.termlist_end(); ++term) {
              words.emplace_back(*term, term.get_wdf());
            }
          }
        }
      } catch (const Xapian::Error& error) {
        batch.error = describe(error);
      } catch (const std::exception& error) {
        batch.error = error.what();
      }
      {
        std::lock_guard lock(mutex);
        slots[b] = std::move(batch);
        slots[b].ready = true;
      }
      cv.notify_all();
    }
  };

  std::vector<std::jthread> pool;
  // Declared after the pool, so it runs first: on any exit the workers stop
  // before they are joined.
  struct Stopper {
    std::mutex& mutex;
    std::condition_variable& cv;
    bool& stop;
    ~Stopper() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      cv.notify_all();
    }
  } stopper{mutex, cv, stop};
  for (unsigned t = 0; t < workers; ++t) pool.emplace_back(work);

  for (std::size_t b = 0; b < batches; ++b) {
    Batch batch;
    {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return slots[b].ready; });
      batch = std::move(slots[b]);
      consumed = b + 1;
    }
    cv.notify_all();
    if (!batch.error.empty()) throw std::runtime_error(batch.error);
    consume(b * kBatch, batch);
  }
}

// Fills the forward index from the words of a pass that indexed every note
// (into an empty index), once the vocabulary has been read afresh, instead
// of reading every document back on the first query that needs it. The
// lookups run on a few threads; the vocabulary is only read. A note listed
// twice got its first document back, so the later words win.
void fill_forward(SearchIndex::State& state, const std::vector<Xapian::docid>& docids,
                  const std::vector<const IndexDoc*>& notes, const std::vector<ForwardIndex::Words>& words) {
  state.forward.reset();
  if (state.vocabulary.size() >= ForwardIndex::kMaxWords) return;
  std::vector<ForwardIndex::Encoded> encoded(words.size());
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min<std::size_t>({4, hardware, std::max<std::size_t>(1, words.size() / 1024)});
  auto encode_range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) encoded[i] = ForwardIndex::encode(words[i], state.vocabulary);
  };
  {
    std::vector<std::jthread> pool;
    const std::size_t per = (words.size() + threads - 1) / threads;
    for (std::size_t from = per; from < words.size(); from += per) {
      pool.emplace_back(encode_range, from, std::min(words.size(), from + per));
    }
    encode_range(0, std::min(words.size(), per));
  }
  for (std::size_t i = 0; i < docids.size(); ++i) {
    state.forward.set_encoded(docids[i], notes[i]->id, std::move(encoded[i]));
  }
  state.forward.mark_ready();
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
  // A pass into an empty index adds without looking for a document to
  // replace (an id given twice in the list is still replaced), and, when it
  // is large, fills the forward index from the words it indexed instead of
  // reading them back later.
  bool was_empty = false;
  std::unordered_set<std::string_view> added_ids;
  const bool eager_forward = bulk;
  std::vector<Xapian::docid> bulk_docids;
  std::vector<const IndexDoc*> bulk_notes;
  std::vector<ForwardIndex::Words> bulk_words;

  auto put = [&](const IndexDoc& note, const Xapian::Document& doc) {
    if (was_empty && added_ids.insert(note.id).second) return writer.add_document(doc);
    return writer.replace_document(id_term(note.id), doc);
  };

  try {
    was_empty = writer.get_doccount() == 0;
    const bool build_eagerly = eager_forward && was_empty;
    if (bulk) {
      if (build_eagerly) {
        bulk_docids.reserve(changed.size());
        bulk_notes.reserve(changed.size());
        bulk_words.reserve(changed.size());
      }
      build_in_order(changed, build_eagerly, [&](std::size_t first, Batch& batch) {
        for (std::size_t k = 0; k < batch.docs.size(); ++k) {
          const IndexDoc& note = *changed[first + k].first;
          Xapian::docid docid = put(note, batch.docs[k]);
          if (state.hashes.contains(note.id)) ++replaced;
          if (build_eagerly) {
            bulk_docids.push_back(docid);
            bulk_notes.push_back(&note);
            bulk_words.push_back(std::move(batch.words[k]));
          }
        }
      });
    } else {
      for (const auto& [note, hash] : changed) {
        Xapian::Document doc = build_document(*note, hash, &new_terms, state.vocabulary);
        Xapian::docid docid = put(*note, doc);
        if (state.hashes.contains(note->id)) ++replaced;
        if (follow_forward) {
          Added& entry = added.emplace_back(Added{docid, note, {}});
          for (auto term = doc.termlist_begin(); term != doc.termlist_end(); ++term) {
            entry.words.emplace_back(*term, term.get_wdf());
          }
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
        if (!bulk_words.empty()) fill_forward(state, bulk_docids, bulk_notes, bulk_words);
      }
    } catch (const Xapian::Error& error) {
      return base::fail(fmt::format("search reload: {}", describe(error)));
    }
  }

  index.synced_generation = generation;
  return {};
}

}  // namespace search_index
