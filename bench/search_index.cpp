// Full-text index on a real corpus: the tldr pages (38k Markdown notes in
// some 40 languages). Each file is one note, its relative path the id, its
// first heading the title, its whole text the body.
//
// Beside the full build, the same pages indexed by SQLite FTS5 (one row per
// note: id, title, body) in the same run, as the peer's figure.
//
// Run: build-rel/bench/bench_search_index [--benchmark_filter=...]
// The corpus is unpacked once into a private temporary folder (or taken from
// VELKIN_TLDR_DIR when set); the folder, with the indexes built in it, is
// removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "search/search_index.h"
#include "search/search_match.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
  fs::path root;
  fs::path scratch;
  std::vector<search_index::IndexDoc> docs;
};

std::string first_heading(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("# ")) return line.substr(2);
  }
  return {};
}

Corpus& corpus() {
  static Corpus c = [] {
    Corpus out;
    char pattern[] = "/tmp/velkin-bench-XXXXXX";
    out.scratch = ::mkdtemp(pattern);
    static fs::path removed_at_exit = out.scratch;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(removed_at_exit, ignored);
    });
    if (const char* given = std::getenv("VELKIN_TLDR_DIR")) {
      out.root = given;
    } else {
      std::string cmd = "tar --zstd -xf '" VELKIN_SHARED_DIR "/corpora/tldr-pages.tar.zst' -C '" +
                        out.scratch.string() + "'";
      if (std::system(cmd.c_str()) != 0) std::abort();
      out.root = out.scratch / "tldr";
    }
    for (const auto& entry : fs::recursive_directory_iterator(out.root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      search_index::IndexDoc doc;
      doc.id = fs::relative(entry.path(), out.root).string();
      doc.text2 = text.str();
      doc.text1 = first_heading(doc.text2);
      out.docs.push_back(std::move(doc));
    }
    std::sort(out.docs.begin(), out.docs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
  }();
  return c;
}

// The peer's table: every note in one FTS5 table, inserted in one transaction.
bool fill_fts5(sqlite3* db, const std::vector<search_index::IndexDoc>& docs) {
  bool ok = sqlite3_exec(db, "CREATE VIRTUAL TABLE notes USING fts5(id UNINDEXED, title, body); BEGIN", nullptr,
                         nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO notes(id, title, body) VALUES (?, ?, ?)", -1, &insert, nullptr) ==
                 SQLITE_OK;
  for (const auto& doc : docs) {
    if (!ok) break;
    sqlite3_bind_text(insert, 1, doc.id.data(), static_cast<int>(doc.id.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, doc.text1.data(), static_cast<int>(doc.text1.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, doc.text2.data(), static_cast<int>(doc.text2.size()), SQLITE_STATIC);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  return ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}


// One index built from all notes, shared by the sync and query benchmarks.
search_index::SearchIndex& built_index() {
  static search_index::SearchIndex index = [] {
    auto opened = search_index::open_index(corpus().scratch / "shared-index");
    if (!opened) std::abort();
    if (!search_index::sync_documents(*opened, 1, corpus().docs)) std::abort();
    return std::move(*opened);
  }();
  return index;
}

double max_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Bytes of the regular files under `dir`.
double folder_megabytes(const fs::path& dir) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_FullBuild(benchmark::State& state) {
  Corpus& c = corpus();
  static int round = 0;
  for (auto _ : state) {
    fs::path dir = c.scratch / ("build-" + std::to_string(round++));
    auto opened = search_index::open_index(dir);
    if (!opened) state.SkipWithError(opened.error().c_str());
    auto synced = search_index::sync_documents(*opened, 1, c.docs);
    if (!synced) state.SkipWithError(synced.error().c_str());
    state.PauseTiming();
    state.counters["MB"] = folder_megabytes(dir);
    state.ResumeTiming();
  }
  state.counters["notes"] = static_cast<double>(c.docs.size());
}
BENCHMARK(BM_FullBuild)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// The peer: the same notes in one SQLite FTS5 table, written in one
// transaction, as a full build of an equivalent index.
void BM_Fts5_FullBuild(benchmark::State& state) {
  Corpus& c = corpus();
  static int round = 0;
  for (auto _ : state) {
    fs::path file = c.scratch / ("fts5-" + std::to_string(round++) + ".db");
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK && fill_fts5(db, c.docs);
    if (!ok) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    state.PauseTiming();
    state.counters["MB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    state.ResumeTiming();
  }
  state.counters["notes"] = static_cast<double>(c.docs.size());
}
BENCHMARK(BM_Fts5_FullBuild)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// Opening the built index as a new handle does (the page cache is warm), and
// the same followed by the first query, which may need the vocabulary.
void BM_WarmOpen(benchmark::State& state) {
  const fs::path dir = built_index().dir();
  for (auto _ : state) {
    auto opened = search_index::open_index(dir);
    if (!opened) state.SkipWithError(opened.error().c_str());
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_WarmOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_WarmOpenAndSearch(benchmark::State& state) {
  const fs::path dir = built_index().dir();
  for (auto _ : state) {
    auto opened = search_index::open_index(dir);
    if (!opened) state.SkipWithError(opened.error().c_str());
    auto ids = search_index::search_ids(*opened, "docker", search_match::candidate_count(20));
    if (!ids) state.SkipWithError(ids.error().c_str());
    benchmark::DoNotOptimize(ids);
  }
}
BENCHMARK(BM_WarmOpenAndSearch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

void BM_SyncOneChanged(benchmark::State& state) {
  search_index::SearchIndex& index = built_index();
  std::vector<search_index::IndexDoc> docs = corpus().docs;
  std::uint64_t generation = *index.synced_generation;
  for (auto _ : state) {
    state.PauseTiming();
    docs[1234].text2 += " edited";
    state.ResumeTiming();
    auto synced = search_index::sync_documents(index, ++generation, docs);
    if (!synced) state.SkipWithError(synced.error().c_str());
  }
  // Put the shared index back as it was for the query benchmarks.
  (void)search_index::sync_documents(index, ++generation, corpus().docs);
}
BENCHMARK(BM_SyncOneChanged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("max", max_of)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_SyncUnchanged(benchmark::State& state) {
  search_index::SearchIndex& index = built_index();
  std::uint64_t generation = *index.synced_generation;
  for (auto _ : state) {
    auto synced = search_index::sync_documents(index, ++generation, corpus().docs);
    if (!synced) state.SkipWithError(synced.error().c_str());
  }
}
BENCHMARK(BM_SyncUnchanged)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

// One query as the store runs it for a limit of 20: the candidates from the
// index, then the exact matcher over each candidate's title and body.
void run_query(benchmark::State& state, const char* query) {
  search_index::SearchIndex& index = built_index();
  std::unordered_map<std::string_view, const search_index::IndexDoc*> by_id;
  for (const auto& doc : corpus().docs) by_id[doc.id] = &doc;
  std::size_t candidates = 0, matched = 0;
  for (auto _ : state) {
    auto ids = search_index::search_ids(index, query, search_match::candidate_count(20));
    if (!ids) state.SkipWithError(ids.error().c_str());
    candidates = ids->size();
    matched = 0;
    const search_match::PreparedQuery prepared = search_match::prepare_query(query);
    for (const std::string& id : *ids) {
      const search_index::IndexDoc* doc = by_id.at(id);
      auto hit = search_match::match_note(prepared, doc->text1, {doc->text2}, "");
      if (hit) ++matched;
      benchmark::DoNotOptimize(hit);
    }
  }
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["matched"] = static_cast<double>(matched);
}

#define QUERY_BENCH(name, text)                                       \
  void BM_Query_##name(benchmark::State& state) { run_query(state, text); } \
  BENCHMARK(BM_Query_##name)                                          \
      ->Unit(benchmark::kMicrosecond)                                 \
      ->Iterations(1)                                                 \
      ->Repetitions(50)                                               \
      ->ComputeStatistics("max", max_of)                              \
      ->ReportAggregatesOnly(true)                                    \
      ->UseRealTime()

QUERY_BENCH(OneWord, "docker");
QUERY_BENCH(TwoWords, "docker container");
QUERY_BENCH(Phrase, "\"list all files\"");
QUERY_BENCH(Misspelled, "dokcer");
QUERY_BENCH(TwoLetters, "ls");
QUERY_BENCH(OneLetter, "x");

// The peer's queries: the same notes in one SQLite FTS5 table, built once,
// asked for the 100 best by its BM25 rank, and the same exact matcher run
// over what it found. FTS5 has no substring or fuzzy terms: a one- or
// two-letter term is asked as a prefix, the nearest it offers.
sqlite3* fts5_index() {
  static sqlite3* db = [] {
    sqlite3* opened = nullptr;
    const fs::path file = corpus().scratch / "fts5-queries.db";
    if (sqlite3_open(file.c_str(), &opened) != SQLITE_OK || !fill_fts5(opened, corpus().docs)) std::abort();
    return opened;
  }();
  return db;
}

void run_fts5_query(benchmark::State& state, const char* match, const char* query) {
  sqlite3* db = fts5_index();
  std::unordered_map<std::string_view, const search_index::IndexDoc*> by_id;
  for (const auto& doc : corpus().docs) by_id[doc.id] = &doc;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT id FROM notes WHERE notes MATCH ?1 ORDER BY rank LIMIT 100", -1, &select,
                         nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    return;
  }
  std::size_t candidates = 0, matched = 0;
  for (auto _ : state) {
    std::vector<std::string> ids;
    sqlite3_bind_text(select, 1, match, -1, SQLITE_STATIC);
    while (sqlite3_step(select) == SQLITE_ROW) {
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    }
    sqlite3_reset(select);
    candidates = ids.size();
    matched = 0;
    const search_match::PreparedQuery prepared = search_match::prepare_query(query);
    for (const std::string& id : ids) {
      const search_index::IndexDoc* doc = by_id.at(id);
      auto hit = search_match::match_note(prepared, doc->text1, {doc->text2}, "");
      if (hit) ++matched;
      benchmark::DoNotOptimize(hit);
    }
  }
  sqlite3_finalize(select);
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["matched"] = static_cast<double>(matched);
}

#define FTS5_QUERY_BENCH(name, match, text)                                          \
  void BM_Fts5_Query_##name(benchmark::State& state) { run_fts5_query(state, match, text); } \
  BENCHMARK(BM_Fts5_Query_##name)                                                    \
      ->Unit(benchmark::kMicrosecond)                                                \
      ->Iterations(1)                                                                \
      ->Repetitions(50)                                                              \
      ->ComputeStatistics("max", max_of)                                             \
      ->ReportAggregatesOnly(true)                                                   \
      ->UseRealTime()

FTS5_QUERY_BENCH(OneWord, "docker", "docker");
FTS5_QUERY_BENCH(TwoWords, "docker container", "docker container");
FTS5_QUERY_BENCH(Phrase, "\"list all files\"", "\"list all files\"");
FTS5_QUERY_BENCH(TwoLetters, "ls*", "ls");
FTS5_QUERY_BENCH(OneLetter, "x*", "x");

// The same tree searched by a plain file scan, for comparison with the
// one-word query: ripgrep when installed, else grep.
void BM_FileScan_OneWord(benchmark::State& state) {
  const bool rg = std::system("command -v rg > /dev/null 2>&1") == 0;
  const std::string command =
      std::string(rg ? "rg -l -i" : "grep -rli") + " docker '" + corpus().root.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("the file scan failed");
  }
  state.SetLabel(rg ? "rg -l -i docker" : "grep -rli docker");
}
BENCHMARK(BM_FileScan_OneWord)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("max", max_of)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
