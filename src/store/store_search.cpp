// CorpusStore's search: candidates from the full-text index (kept in line
// with the walked notes), every hit decided by the exact matcher; a scan of
// the cached texts answers whenever the index cannot.
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "base/fnv1a.h"

#include "base/unicode.h"
#include "search/cache_file.h"
#include "search/search_match.h"
#include "store/corpus_store.h"

namespace store {

namespace {

using search::SearchHit;

// The note's aliases joined by line feeds.
std::string joined_aliases(const NoteMeta& note) {
  std::string out;
  for (std::size_t i = 0; i < note.aliases.size(); ++i) {
    if (i > 0) out += '\n';
    out += note.aliases[i];
  }
  return out;
}

bool eligible(const NoteMeta& note, bool unrestricted) {
  return note.kind == EntryKind::Note && search::folder_searchable(note.folder_id, unrestricted);
}

const CachedNoteText* cached_text(const WalkCache& cache, const std::string& id) {
  auto it = cache.texts.find(id);
  return it == cache.texts.end() ? nullptr : &it->second;
}

// Every note the index should hold (the notes, then the reference notes), as
// views of the walk's records and texts, which the caller keeps for as long
// as it uses them. Only a note with aliases needs a text of its own: its
// front-matter lines and aliases joined, kept in `joined`.
std::vector<search::NoteText> index_texts(const WalkCache& cache, bool unrestricted,
                                                std::deque<std::string>& joined) {
  std::vector<search::NoteText> docs;
  docs.reserve(cache.notes.size() + cache.reserved_notes.size());
  for (const auto* list : {&cache.notes.all(), &cache.reserved_notes}) {
    for (const NoteMeta& note : *list) {
      if (!eligible(note, unrestricted)) continue;
      const CachedNoteText* text = cached_text(cache, note.id);
      if (text == nullptr) continue;
      std::string_view extra = text->frontmatter_text;
      if (!note.aliases.empty()) {
        std::string& both = joined.emplace_back(text->frontmatter_text);
        both += '\n';
        both += joined_aliases(note);
        extra = both;
      }
      docs.push_back(search::NoteText{note.id, note.title, text->body, extra, text->secret});
    }
  }
  return docs;
}

SearchHit make_hit(const NoteMeta& note, search::HitMatch match) {
  SearchHit hit;
  hit.id = note.id;
  hit.title = note.title;
  hit.folder_id = note.folder_id;
  hit.kind = std::string(entry_kind_name(note.kind));
  hit.rank = match.rank;
  hit.snippet = std::move(match.snippet);
  hit.match_start = match.match_start;
  hit.match_len = match.match_len;
  hit.spans = std::move(match.spans);
  hit.updated_at = note.updated_at;
  return hit;
}

// Title with the body, then the front-matter text, then the aliases; a note
// without a cached text is tried with its aliases alone.
std::optional<search::HitMatch> match_one(const search::PreparedQuery& query, const NoteMeta& note,
                                                const CachedNoteText* text) {
  const std::string aliases = joined_aliases(note);
  if (text != nullptr) {
    return search::match_note(query, note.title, {text->body, text->frontmatter_text, aliases}, note.snippet);
  }
  return search::match_note(query, note.title, {aliases}, note.snippet);
}

}  // namespace

base::Result<std::vector<search::SearchHit>> CorpusStore::search(std::string_view query, std::size_t limit,
                                                                       bool include_reference) {
  const std::string_view trimmed = base::trim(query);
  if (trimmed.empty()) return std::vector<SearchHit>{};
  if (auto walked = ensure_walked(); !walked) return base::fail(walked.error());
  // Held for the whole call: the records below point into it.
  const std::shared_ptr<const WalkCache> cache = cache_;
  const search::PreparedQuery prepared = search::prepare_query(trimmed);

  std::optional<std::vector<std::string>> candidates;
  if (search::has_letter_or_digit(trimmed)) {
    open_search_index();
    if (search_index_) candidates = index_candidates(trimmed, limit);
  }

  std::vector<SearchHit> hits;
  if (candidates) {
    if (search_records_walk_ != cache) {
      // The listed notes are found in the walk itself (a later one with the
      // same id takes an earlier one's place); reference notes only fill
      // gaps.
      search_records_.clear();
      search_records_.reserve(cache->reserved_notes.size());
      for (const NoteMeta& note : cache->reserved_notes) search_records_.try_emplace(note.id, SearchRecord{&note, true});
      search_records_walk_ = cache;
    }
    // Only the candidates' records and bodies are needed: the records are
    // built now, and the bodies the walk did not read are read together.
    struct Candidate {
      std::optional<NoteMeta> listed;  // a note of the listing, built from its record
      const NoteMeta* reference = nullptr;
    };
    std::vector<Candidate> found_candidates;
    found_candidates.reserve(candidates->size());
    std::vector<CachedNoteText*> unread;
    for (const std::string& id : *candidates) {
      Candidate candidate;
      CachedNoteText* text = nullptr;
      if (auto at = cache->notes.find(id)) {
        candidate.listed = cache->notes.meta(*at);
        text = text_of(*at);
      } else if (auto record = search_records_.find(id); record != search_records_.end()) {
        candidate.reference = record->second.note;
        auto kept = cache_texts_->texts.find(id);
        if (kept != cache_texts_->texts.end()) text = &kept->second;
      }
      if (text != nullptr && !text->unread_rel.empty()) unread.push_back(text);
      found_candidates.push_back(std::move(candidate));
    }
    read_texts(unread);
    hits.reserve(candidates->size());
    for (const Candidate& candidate : found_candidates) {
      const NoteMeta* note = candidate.listed ? &*candidate.listed : candidate.reference;
      if (note == nullptr) continue;
      const bool reference = candidate.reference != nullptr;
      if ((reference && !include_reference) || !eligible(*note, unrestricted_)) continue;
      const CachedNoteText* text = cached_text(*cache, note->id);
      auto match = match_one(prepared, *note, text);
      if (!match) match = search::fallback_match(text != nullptr ? std::string_view(text->body) : note->snippet);
      hits.push_back(make_hit(*note, std::move(*match)));
    }
  } else {
    ensure_bodies();
    auto scan = [&](const std::vector<NoteMeta>& notes) {
      for (const NoteMeta& note : notes) {
        if (!eligible(note, unrestricted_)) continue;
        const CachedNoteText* text = cached_text(*cache, note.id);
        if (text == nullptr) continue;
        if (auto match = match_one(prepared, note, text)) hits.push_back(make_hit(note, std::move(*match)));
      }
    };
    scan(cache->notes);
    if (include_reference) scan(cache->reserved_notes);
  }

  search::sort_hits(hits);
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

std::optional<std::vector<std::string>> CorpusStore::index_candidates(std::string_view query, std::size_t limit) {
  // The handle is out of the store while the index works, and back in it
  // before any hit is built, whatever happened.
  struct PutBack {
    std::optional<search::SearchIndex>& slot;
    search::SearchIndex index;
    ~PutBack() { slot.emplace(std::move(index)); }
  } held{search_index_, std::move(*search_index_)};
  search_index_.reset();

  // The generation the cached walk was made at: a change that arrives after
  // the walk must still make the next search sync again.
  const std::uint64_t generation = walked_generation_;
  if (held.index.synced_generation != generation) {
    if (search_index_matches_walk()) {
      // The last sync, in this process or another, left the index holding
      // exactly these notes, and nothing has written it since.
      held.index.synced_generation = generation;
    } else {
      ensure_bodies();
      // A failure is dropped (the next search tries again) and the scan
      // answers instead.
      std::deque<std::string> joined;
      if (!search::sync_note_texts(held.index, generation, index_texts(*cache_, unrestricted_, joined))) {
        return std::nullopt;
      }
      remember_search_sync();
    }
  }
  auto ids = search::search_ids(held.index, query, search::candidate_count(limit));
  if (!ids) return std::nullopt;
  return std::move(*ids);
}

bool CorpusStore::search_index_matches_walk() {
  return walk_settled_ && search_digest_ != 0 && search_digest_ == walk_digest_ && search_fingerprint_ != 0 &&
         search_fingerprint_ == search_folder_fingerprint();
}

void CorpusStore::remember_search_sync() {
  search_digest_ = 0;
  search_fingerprint_ = 0;
  if (walk_settled_) {
    search_digest_ = walk_digest_;
    search_fingerprint_ = search_folder_fingerprint();
  }
  if (walk_cache_file_ == nullptr) return;
  std::string bytes(walk_cache_file_->bytes());
  if (!set_walk_cache_marks(bytes, walk_marks())) return;
  store_persisted_walk(std::move(bytes));
}

std::uint64_t CorpusStore::search_folder_fingerprint() const {
  auto folder = place(".velkin/search");
  if (!folder) return 0;
  auto listed = platform::files::list_folder(*folder);
  if (!listed) return 0;
  // The index's cache files are rewritten by queries, not by commits.
  std::erase_if(*listed,
                [](const platform::files::FolderEntry& entry) { return search::is_cache_file_name(entry.name); });
  if (listed->empty()) return 0;
  std::sort(
      listed->begin(), listed->end(),
      [](const platform::files::FolderEntry& a, const platform::files::FolderEntry& b) { return a.name < b.name; });
  // Any commit by any process replaces or rewrites some file of the index:
  // its name, size, inode or times change.
  std::uint64_t hash = base::kFnv1a64Offset;
  for (const platform::files::FolderEntry& entry : *listed) {
    const struct stat& info = entry.info;
    const std::int64_t fields[] = {static_cast<std::int64_t>(info.st_size),
                                   static_cast<std::int64_t>(info.st_ino),
                                   static_cast<std::int64_t>(info.st_mode),
                                   static_cast<std::int64_t>(info.st_mtim.tv_sec),
                                   static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                                   static_cast<std::int64_t>(info.st_ctim.tv_sec),
                                   static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
    hash = base::fnv1a64_update(hash, entry.name);
    hash = base::fnv1a64_update(hash, std::string_view(reinterpret_cast<const char*>(fields), sizeof(fields)));
  }
  return hash == 0 ? 1 : hash;
}

}  // namespace store
