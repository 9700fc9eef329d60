// Bringing the index in line with the store's notes. Each pass runs in one
// engine transaction: either every change of the pass is committed or none
// is, and the id → hash map (and its record in the index) follows only what
// was committed. The first pass into an empty index, when large, is built on
// several threads instead (see sharded_build.h).
#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "search/index_document.h"
#include "search/index_state.h"
#include "search/note_hashes.h"
#include "search/sharded_build.h"

namespace search {

namespace {

// More replaced documents than this and the vocabulary is read back from the
// index instead of being extended term by term.
constexpr std::size_t kBulkChange = 2000;

std::string describe(const Xapian::Error& error) { return error.get_description(); }

// A first build's runs, one per thread. Each run costs several times what
// reading and tokenising its notes does (the engine's postings, positions and
// term lists), so the build gains from every core up to eight; past that the
// single-threaded compaction that joins the runs dominates, and each run's
// buffered postings add to the peak memory.
unsigned build_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// A document the pass added, for the forward index once it is committed.
struct Added {
  Xapian::docid docid;
  const NoteText* note;
  ForwardIndex::Words words;
};

using Changed = std::vector<std::pair<const NoteText*, std::uint64_t>>;

// A run of built documents, in the order of the changed notes.
struct Batch {
  std::vector<Xapian::Document> docs;
  std::string error;
  bool ready = false;
};

// Builds the documents of many notes on a few threads while the calling
// thread hands them to the engine (which takes them one at a time) through
// `consume(first, batch)`, in order. Tokenizing and assembling a document
// costs about as much as the engine's own work for it. Errors of building
// come back as "search add: {}" texts thrown as std::runtime_error.
template <class Consume>
void build_in_order(const Changed& changed, Consume&& consume) {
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
          batch.docs.emplace_back(build_document(*note, hash));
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

// The notes of a first build, each id once: where an id is listed twice, the
// first place and the last texts, as adding the first and then replacing it
// would leave them.
std::vector<ShardNote> distinct_notes(const Changed& changed) {
  std::vector<ShardNote> notes;
  notes.reserve(changed.size());
  std::unordered_map<std::string_view, std::size_t> place;
  place.reserve(changed.size());
  for (const auto& [note, hash] : changed) {
    auto [it, inserted] = place.emplace(note->id, notes.size());
    if (inserted) {
      notes.push_back(ShardNote{note, hash});
    } else {
      notes[it->second] = ShardNote{note, hash};
    }
  }
  return notes;
}

// Takes the vocabulary and the forward index out of memory; the next query
// that needs them reads them afresh.
void drop_vocabulary(SearchIndex::State& state) {
  state.vocabulary.clear();
  state.vocabulary_loaded = false;
  state.forward.reset();
}

// The first pass into an empty index, built apart and put in its place.
base::Status sync_by_shards(SearchIndex& index, std::uint64_t generation, const Changed& changed) {
  SearchIndex::State& state = index.state();
  const std::vector<ShardNote> notes = distinct_notes(changed);
  if (auto built = build_sharded(state.dir, notes, build_threads()); !built) return built;
  state.hashes.clear();
  state.hashes_loaded = true;
  state.ids.reset();
  state.hashes.reserve(notes.size());
  for (const ShardNote& note : notes) {
    state.hashes.insert_or_assign(std::string(note.note->id), SearchIndex::State::Known{note.hash, 0});
  }
  state.hashes_recorded = true;
  drop_vocabulary(state);
  state.reload_pending = true;
  try {
    state.reader = Xapian::Database(state.dir.string(), Xapian::DB_BACKEND_GLASS);
    state.reload_pending = false;
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search reload: {}", describe(error)));
  }
  save_id_map(state);
  index.synced_generation = generation;
  return {};
}

}  // namespace

base::Status sync_note_texts(SearchIndex& index, std::uint64_t generation, std::span<const NoteText> docs) {
  if (index.synced_generation == generation) return {};
  SearchIndex::State& state = index.state();
  ensure_hashes(state);

  Xapian::WritableDatabase writer;
  try {
    writer = Xapian::WritableDatabase(state.dir.string(), Xapian::DB_OPEN | Xapian::DB_BACKEND_GLASS);
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search writer: {}", describe(error)));
  } catch (const std::exception& error) {
    return base::fail(fmt::format("search writer: {}", error.what()));
  }
  Pass pass(writer);

  // A large first pass into an empty index: every note is new, so no map of
  // changes is made (for tens of thousands of notes its copies of every id
  // cost more than the rest of the preparation).
  if (state.hashes.empty() && docs.size() > kBulkChange) {
    bool empty = false;
    try {
      empty = writer.get_doccount() == 0;
    } catch (const Xapian::Error& error) {
      return base::fail(fmt::format("search add: {}", describe(error)));
    }
    if (empty) {
      const std::vector<std::uint64_t> hashes = content_hashes(docs);
      Changed all;
      all.reserve(docs.size());
      for (std::size_t i = 0; i < docs.size(); ++i) all.emplace_back(&docs[i], hashes[i]);
      return sync_by_shards(index, generation, all);
    }
  }

  // What the pass changes, applied to the map only once it is committed.
  IdTable<std::uint64_t> updated;
  std::vector<std::string> removed;
  std::vector<std::string> new_terms;
  std::size_t replaced = 0;
  std::size_t fresh = 0;  // ids the map does not hold yet

  // Find the changes first, so a bulk pass can skip per-term bookkeeping.
  const std::uint64_t mark = ++state.passes;
  const std::vector<std::uint64_t> hashes = content_hashes(docs);
  Changed changed;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const NoteText& note = docs[i];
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
    if (known == state.hashes.end()) ++fresh;
    changed.emplace_back(&note, hash);
  }
  for (const auto& [id, known] : state.hashes) {
    if (known.seen_in_pass != mark) removed.push_back(id);
  }
  const bool bulk = changed.size() > kBulkChange;

  try {
    if (bulk && writer.get_doccount() == 0) return sync_by_shards(index, generation, changed);
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search add: {}", describe(error)));
  }

  try {
    pass.begin();
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search writer: {}", describe(error)));
  }

  const bool follow_forward = state.forward.ready() && !bulk;
  std::vector<Added> added;
  std::vector<Xapian::docid> gone;
  const Vocabulary* known_terms = state.vocabulary_loaded ? &state.vocabulary : nullptr;

  auto put = [&](const NoteText& note, const Xapian::Document& doc) {
    return writer.replace_document(id_term(note.id), doc);
  };

  try {
    if (bulk) {
      build_in_order(changed, [&](std::size_t first, Batch& batch) {
        for (std::size_t k = 0; k < batch.docs.size(); ++k) {
          const NoteText& note = *changed[first + k].first;
          put(note, batch.docs[k]);
          if (state.hashes.contains(note.id)) ++replaced;
        }
      });
    } else {
      for (const auto& [note, hash] : changed) {
        Xapian::Document doc = build_document(*note, hash, known_terms ? &new_terms : nullptr, known_terms);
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

  if (!changed.empty() || !removed.empty() || !state.hashes_recorded) {
    try {
      // The map as it stands once the pass is committed, recorded by the
      // same commit.
      const std::size_t count = state.hashes.size() - removed.size() + fresh;
      writer.set_metadata(std::string(kNoteHashesKey),
                          encode_note_hashes(writer.get_revision() + 1, count, [&](auto&& put_entry) {
                            for (const auto& [id, known] : state.hashes) {
                              if (known.seen_in_pass == mark && !updated.contains(id)) put_entry(id, known.hash);
                            }
                            for (const auto& [id, hash] : updated) put_entry(id, hash);
                          }));
      pass.commit();
    } catch (const Xapian::Error& error) {
      return base::fail(fmt::format("search commit: {}", describe(error)));
    }
    // From here on the index holds the pass: the in-memory views follow it.
    for (auto& [id, hash] : updated) state.hashes[id].hash = hash;
    for (const std::string& id : removed) state.hashes.erase(id);
    state.hashes_recorded = true;
    if (state.vocabulary_loaded) {
      state.vocabulary.mark_stale(replaced + removed.size());
      if (bulk || state.vocabulary.stale() > std::max<std::size_t>(kBulkChange, state.hashes.size() / 4)) {
        drop_vocabulary(state);
      } else {
        for (const std::string& term : new_terms) state.vocabulary.add(term);
        state.vocabulary_stamp.reset();  // no longer any commit's own order
        if (follow_forward) {
          for (Xapian::docid docid : gone) state.forward.remove(docid);
          for (const Added& entry : added) {
            state.forward.set(entry.docid, std::string(entry.note->id), entry.words, state.vocabulary);
          }
        }
      }
    }
    state.reload_pending = true;
    state.ids.reset();
  }

  if (state.reload_pending) {
    try {
      state.reader.reopen();
      state.reload_pending = false;
    } catch (const Xapian::Error& error) {
      return base::fail(fmt::format("search reload: {}", describe(error)));
    }
    save_id_map(state);
  }

  index.synced_generation = generation;
  return {};
}

base::Status sync_documents(SearchIndex& index, std::uint64_t generation, const std::vector<IndexDoc>& docs) {
  const std::vector<NoteText> texts = note_texts(docs);
  return sync_note_texts(index, generation, texts);
}

}  // namespace search
