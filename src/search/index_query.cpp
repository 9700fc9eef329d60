// Turning a query into an engine query and reading back the note ids.
//
// The engine has no substring or fuzzy term queries, so each query term is
// expanded against the in-memory vocabulary (read on the first query that
// needs it) into the indexed words it stands for, and those words are
// searched as one synonym (scored as if they were a single word); every term
// of the query is required.
#include <fmt/core.h>

#include <algorithm>
#include <limits>

#include "base/unicode.h"
#include "search/index_state.h"
#include "search/search_match.h"

namespace search {

namespace {

constexpr std::size_t kFuzzyMinCodePoints = 4;


// Beyond this many words for one term, the query runs on the forward index.
constexpr std::size_t kLargeExpansion = 400;

// The words of the index a query term stands for (indexes into the
// vocabulary, ascending): every word containing it, and, for a term of four
// code points or more, every word within one edit.
std::vector<std::uint32_t> expand(const Vocabulary& vocabulary, const std::string& term) {
  std::vector<std::uint32_t> hits;
  vocabulary.containing(term, hits);
  if (base::code_point_count(term) >= kFuzzyMinCodePoints) {
    std::vector<std::uint32_t> near;
    vocabulary.within_one_edit(term, near);
    std::vector<std::uint32_t> merged;
    merged.reserve(hits.size() + near.size());
    std::set_union(hits.begin(), hits.end(), near.begin(), near.end(), std::back_inserter(merged));
    hits = std::move(merged);
  }
  return hits;
}

struct Plan {
  bool nothing = false;                           // cannot match anything
  std::optional<Xapian::Query> engine;            // run by the engine
  std::vector<std::vector<std::uint32_t>> terms;  // or on the forward index
};

// Reads the vocabulary unless it is in memory. A reader that another
// process's commit overtook while it was read is reopened once. Throws
// Xapian::Error.
void ensure_vocabulary(SearchIndex::State& state) {
  if (state.vocabulary_loaded) return;
  try {
    load_vocabulary(state);
  } catch (const Xapian::DatabaseModifiedError&) {
    state.reader.reopen();
    load_vocabulary(state);
  }
}

// Throws Xapian::Error (reading the vocabulary).
Plan plan_query(SearchIndex::State& state, std::string_view trimmed) {
  Plan plan;
  if (trimmed.size() > 1 && trimmed.front() == '"' && trimmed.back() == '"') {
    std::string_view inner = trimmed;
    while (!inner.empty() && inner.front() == '"') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == '"') inner.remove_suffix(1);
    std::vector<std::string> terms = search::query_terms(base::trim(inner));
    if (terms.size() >= 2) {
      plan.engine = Xapian::Query(Xapian::Query::OP_PHRASE, terms.begin(), terms.end(),
                                  static_cast<Xapian::termcount>(terms.size()));
      return plan;
    }
  }
  std::vector<std::string> terms = search::query_terms(trimmed);
  if (terms.empty()) {
    plan.nothing = true;
    return plan;
  }
  ensure_vocabulary(state);
  const Vocabulary& vocabulary = state.vocabulary;
  std::size_t largest = 0;
  for (const std::string& term : terms) {
    plan.terms.push_back(expand(vocabulary, term));
    if (plan.terms.back().empty()) {
      plan.nothing = true;
      return plan;
    }
    largest = std::max(largest, plan.terms.back().size());
  }
  // Below that, always on the engine, even with the forward index in memory:
  // the engine ranks a synonym on estimated statistics and the table on exact
  // counts, so the two can order the same notes differently, and a search
  // must answer alike whether or not an earlier one loaded the table.
  if (largest > kLargeExpansion) return plan;
  std::vector<Xapian::Query> required;
  required.reserve(plan.terms.size());
  std::vector<std::string> words;
  for (const std::vector<std::uint32_t>& expansion : plan.terms) {
    words.clear();
    for (std::uint32_t index : expansion) words.emplace_back(vocabulary.term(index));
    required.emplace_back(Xapian::Query::OP_SYNONYM, words.begin(), words.end());
  }
  plan.engine = Xapian::Query(Xapian::Query::OP_AND, required.begin(), required.end());
  return plan;
}

}  // namespace

base::Result<std::vector<std::string>> search_ids(SearchIndex& index, std::string_view query, std::size_t n) {
  std::string_view trimmed = base::trim(query);
  if (trimmed.empty()) return std::vector<std::string>{};
  SearchIndex::State& state = index.state();
  Plan plan;
  try {
    plan = plan_query(state, trimmed);
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search query: {}", describe_error(error)));
  }
  if (plan.nothing) return std::vector<std::string>{};
  if (!plan.engine) {
    try {
      if (!state.forward.ready()) {
        if (const MappedForwardIndex* file = current_forward_file(state)) {
          return file->search(plan.terms, n, state.vocabulary.size());
        }
        state.forward.load(state.reader, state.vocabulary);
        save_forward_file(state);
      }
    } catch (const Xapian::Error& error) {
      state.forward.reset();
      return base::fail(fmt::format("search query: {}", describe_error(error)));
    }
    if (state.forward.ready()) return state.forward.search(plan.terms, n, state.vocabulary.size());
    // Too many words for the forward index: let the engine do it.
    std::vector<Xapian::Query> required;
    std::vector<std::string> words;
    for (const auto& expansion : plan.terms) {
      words.clear();
      for (std::uint32_t index : expansion) words.emplace_back(state.vocabulary.term(index));
      required.emplace_back(Xapian::Query::OP_SYNONYM, words.begin(), words.end());
    }
    plan.engine = Xapian::Query(Xapian::Query::OP_AND, required.begin(), required.end());
  }
  const Xapian::Query& built = *plan.engine;
  // Clamped, not cast: a huge limit must not wrap to a small or zero count.
  const auto wanted = static_cast<Xapian::doccount>(
      std::clamp<std::size_t>(n, 1, std::numeric_limits<Xapian::doccount>::max()));
  Xapian::MSet matches;
  // A reader that another process's commits have overtaken is reopened once.
  for (int attempt = 0;; ++attempt) {
    try {
      Xapian::Enquire enquire(state.reader);
      enquire.set_query(built);
      matches = enquire.get_mset(0, wanted);
      break;
    } catch (const Xapian::DatabaseModifiedError& error) {
      if (attempt > 0) return base::fail(fmt::format("search query: {}", describe_error(error)));
      try {
        state.reader.reopen();
      } catch (const Xapian::Error& reopen_error) {
        return base::fail(fmt::format("search query: {}", describe_error(reopen_error)));
      }
    } catch (const Xapian::Error& error) {
      return base::fail(fmt::format("search query: {}", describe_error(error)));
    } catch (const std::exception& error) {
      return base::fail(fmt::format("search query: {}", error.what()));
    }
  }

  std::vector<std::string> ids;
  ids.reserve(matches.size());
  try {
    // The id map, when it describes what the reader holds, names the hits
    // without reading their documents.
    const IdMap* map = state.ids && state.ids_stamp == cache_stamp(state.reader) ? &*state.ids : nullptr;
    for (auto it = matches.begin(); it != matches.end(); ++it) {
      if (map != nullptr) {
        if (auto known = map->id_of(*it)) {
          ids.emplace_back(*known);
          continue;
        }
      }
      std::string id = stored_id(it.get_document());
      if (!id.empty()) ids.push_back(std::move(id));
    }
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search hit read: {}", describe_error(error)));
  }
  return ids;
}

}  // namespace search
