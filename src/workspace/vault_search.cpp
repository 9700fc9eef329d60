/*
 * Searches the cached notes of one store by one of two routes. Normally the index proposes note
 * ids, which are looked up in the walk cache and given match details; when the index cannot
 * answer, every eligible cached note is matched directly. Both routes yield the same hit type, and
 * search_vault then sorts and cuts the list. The store must be walked before its cache is used.
 */
#include "workspace/vault_search.h"

#include <algorithm>
#include <unordered_map>

#include "base/unicode.h"
#include "search/search_index.h"

namespace workspace {
namespace {

using search_match::SearchHit;

// Applied when documents are indexed, when index candidates are looked up and in the direct scan,
// so both routes follow one folder rule.
bool searchable(const corpus::NoteMeta& meta, bool unrestricted) {
  return meta.kind == corpus::EntryKind::Note && search_match::folder_searchable(meta.folder_id, unrestricted);
}

// The newline goes only between entries: "a" and "b" give a, newline, b, with nothing trailing,
// and an empty list gives an empty string.
std::string joined_aliases(const std::vector<std::string>& aliases) {
  std::string out;
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    if (i) out += '\n';
    out += aliases[i];
  }
  return out;
}

// The pointer refers into the cache and must not outlive the entry. Null means that the walk holds
// no text for this key.
const corpus::CachedNoteText* cached_text(const corpus::WalkCache& cache, const std::string& key) {
  auto found = cache.texts.find(key);
  return found == cache.texts.end() ? nullptr : &found->second;
}

std::optional<search_match::HitMatch> match(std::string_view query, const corpus::NoteMeta& meta,
                                            const corpus::CachedNoteText* text) {
  // Kept in a named local because the list below stores views; a view of a temporary would dangle
  // by the time the matcher reads it.
  std::string aliases = joined_aliases(meta.aliases);
  std::vector<std::string_view> texts;
  if (text) {
    texts = {text->body, text->frontmatter_text, aliases};
  } else {
    // Without cached text the note can still match by title, alias or snippet.
    texts = {aliases};
  }
  return search_match::match_note(query, meta.title, texts, meta.snippet);
}

SearchHit make_hit(const corpus::NoteMeta& meta, search_match::HitMatch found) {
  return SearchHit{.id = meta.id,
                   .title = meta.title,
                   .folder_id = meta.folder_id,
                   .kind = "note",
                   .rank = found.rank,
                   .snippet = std::move(found.snippet),
                   .match_start = found.match_start,
                   .match_len = found.match_len,
                   .spans = std::move(found.spans),
                   .updated_at = meta.updated_at};
}

// Reference notes are always included, whatever the current search asked for, because the index
// serves later searches too; index_hits filters them per call.
std::vector<search_index::IndexDoc> index_documents(const corpus::WalkCache& cache, bool unrestricted) {
  std::vector<search_index::IndexDoc> docs;
  docs.reserve(cache.notes.size() + cache.reserved_notes.size());
  for (const auto* list : {&cache.notes, &cache.reserved_notes}) {
    for (const auto& meta : *list) {
      if (!searchable(meta, unrestricted)) continue;
      const auto* text = cached_text(cache, meta.id);
      if (!text) continue;
      std::string third = text->frontmatter_text;
      // Aliases share the third text field with the front matter, set off by a newline so that the
      // last word of one and the first of the other do not run together.
      if (!meta.aliases.empty()) third += "\n" + joined_aliases(meta.aliases);
      docs.push_back(search_index::IndexDoc{
          .id = meta.id, .text1 = meta.title, .text2 = text->body, .text3 = std::move(third), .secure = text->secret});
    }
  }
  return docs;
}

// Candidates of the index, or none when the index cannot answer.
std::optional<std::vector<std::string>> index_candidates(corpus::CorpusStore& store, const corpus::WalkCache& cache,
                                                         std::string_view query, std::size_t limit) {
  search_index::SearchIndex* index = store.search_index();
  // No value sends the caller to the scan. An empty list differs: it is a valid answer from the
  // index and gives no hits.
  if (index == nullptr || !search_match::has_letter_or_digit(query)) return std::nullopt;
  const std::uint64_t generation = store.suppress()->generation();
  // Documents are gathered again only when the store's generation differs from the one last
  // synced, so repeated searches over unchanged notes skip that work. The generation is read
  // before gathering, and that same value is passed to the sync.
  if (index->synced_generation != generation) {
    if (!search_index::sync_documents(*index, generation, index_documents(cache, store.unrestricted()))) {
      return std::nullopt;
    }
  }
  // The number of candidates is derived from the limit and not equated with it here, since
  // index_hits may still drop some of them.
  auto ids = search_index::search_ids(*index, query, search_match::candidate_count(limit));
  if (!ids) return std::nullopt;
  return std::move(*ids);
}

std::vector<SearchHit> index_hits(const corpus::WalkCache& cache, const std::vector<std::string>& ids,
                                  std::string_view query, bool include_reference, bool unrestricted) {
  struct Entry {
    const corpus::NoteMeta* meta;
    bool reference;
  };
  // Keys are views of the ids inside the cache, so the cache must stay unchanged while this map is
  // in use.
  std::unordered_map<std::string_view, Entry> by_id;
  by_id.reserve(cache.notes.size() + cache.reserved_notes.size());
  for (const auto& meta : cache.notes) by_id[meta.id] = Entry{&meta, false};
  // Ordinary notes are entered first and try_emplace never overwrites, so an id present in both
  // lists counts as ordinary and is found even without include_reference.
  for (const auto& meta : cache.reserved_notes) by_id.try_emplace(meta.id, Entry{&meta, true});

  std::vector<SearchHit> hits;
  for (const auto& id : ids) {
    auto found = by_id.find(id);
    // An id that the current walk does not know is passed over.
    if (found == by_id.end()) continue;
    const auto& [meta, reference] = found->second;
    if ((reference && !include_reference) || !searchable(*meta, unrestricted)) continue;
    const auto* text = cached_text(cache, meta->id);
    auto matched = match(query, *meta, text);
    // A candidate the matcher rejects is still returned, with a fallback match made from its body,
    // or from its snippet when no text is cached.
    if (!matched) matched = search_match::fallback_match(text ? std::string_view(text->body) : meta->snippet);
    hits.push_back(make_hit(*meta, std::move(*matched)));
  }
  return hits;
}

// Stricter than index_hits: a note needs cached text and a real match, and there is no fallback.
std::vector<SearchHit> scan_hits(const corpus::WalkCache& cache, std::string_view query, bool include_reference,
                                 bool unrestricted) {
  std::vector<SearchHit> hits;
  auto scan = [&](const std::vector<corpus::NoteMeta>& list) {
    for (const auto& meta : list) {
      if (!searchable(meta, unrestricted)) continue;
      const auto* text = cached_text(cache, meta.id);
      if (!text) continue;
      if (auto matched = match(query, meta, text)) hits.push_back(make_hit(meta, std::move(*matched)));
    }
  };
  scan(cache.notes);
  if (include_reference) scan(cache.reserved_notes);
  return hits;
}

}  // namespace

base::Result<std::vector<SearchHit>> search_vault(corpus::CorpusStore& store, std::string_view query,
                                                  std::size_t limit, bool include_reference) {
  std::string_view trimmed = base::trim(query);
  // A blank query is answered before the walk, so it succeeds even where the walk would fail.
  if (trimmed.empty()) return std::vector<SearchHit>{};
  // Must come before the cache is dereferenced below.
  if (auto walked = store.ensure_walked(); !walked) return base::fail(walked.error());
  const corpus::WalkCache& cache = *store.cache();
  const bool unrestricted = store.unrestricted();

  std::vector<SearchHit> hits;
  if (auto ids = index_candidates(store, cache, trimmed, limit)) {
    hits = index_hits(cache, *ids, query, include_reference, unrestricted);
  } else {
    hits = scan_hits(cache, query, include_reference, unrestricted);
  }
  search_match::sort_hits(hits);
  // Cutting after the sort drops the lowest-placed hits: with 30 hits and a limit of 20, the last
  // 10 go.
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace workspace
