// Full-text index on a real corpus: the tldr pages (38k Markdown notes in
// some 40 languages). Each file is one note, its relative path the id, its
// first heading the title, its whole text the body.
//
// Beside the full build, the same pages indexed by SQLite FTS5 (one row per
// note: id, title, body) in the same run, as the peer's figure; and by
// Xapian through its Python binding (python3-xapian, one document per note,
// title and body with positions, no stemming), built and queried by a child
// Python process in the same run.
//
// Run: build-rel/bench/bench_search_index [--benchmark_filter=...]
// The corpus is unpacked once into a private temporary folder (or taken from
// VELKIN_TLDR_DIR when set); the folder, with the indexes built in it, is
// removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "search/forward_index.h"
#include "search/search_index.h"
#include "search/search_match.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
  fs::path root;
  fs::path scratch;
  std::vector<search::IndexDoc> docs;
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
      // VELKIN_CORPUS names the archive when the tree is not beside the
      // shared folder (a separate worktree, say).
      const char* archive = std::getenv("VELKIN_CORPUS");
      std::string cmd = "tar --zstd -xf '" +
                        std::string(archive != nullptr ? archive : VELKIN_SHARED_DIR "/corpora/tldr-pages.tar.zst") +
                        "' -C '" + out.scratch.string() + "'";
      if (std::system(cmd.c_str()) != 0) std::abort();
      out.root = out.scratch / "tldr";
    }
    for (const auto& entry : fs::recursive_directory_iterator(out.root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      search::IndexDoc doc;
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
bool fill_fts5(sqlite3* db, const std::vector<search::IndexDoc>& docs) {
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
search::SearchIndex& built_index() {
  static search::SearchIndex index = [] {
    auto opened = search::open_index(corpus().scratch / "shared-index");
    if (!opened) std::abort();
    if (!search::sync_documents(*opened, 1, corpus().docs)) std::abort();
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
    auto opened = search::open_index(dir);
    if (!opened) state.SkipWithError(opened.error().c_str());
    auto synced = search::sync_documents(*opened, 1, c.docs);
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
    auto opened = search::open_index(dir);
    if (!opened) state.SkipWithError(opened.error().c_str());
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_WarmOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_WarmOpenAndSearch(benchmark::State& state) {
  const fs::path dir = built_index().dir();
  for (auto _ : state) {
    auto opened = search::open_index(dir);
    if (!opened) state.SkipWithError(opened.error().c_str());
    auto ids = search::search_ids(*opened, "docker", search::candidate_count(20));
    if (!ids) state.SkipWithError(ids.error().c_str());
    benchmark::DoNotOptimize(ids);
  }
}
BENCHMARK(BM_WarmOpenAndSearch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// A one-shot process's search: a new handle opened on the built index, then
// one query. Short terms stand for hundreds or thousands of words; with the
// forward index's cache file current they scan it through its mapping, and
// without it (`cache` 0: the file is removed before each open) they run on
// the engine (two letters) or read every document first (one letter).
void run_one_shot(benchmark::State& state, const char* query) {
  const fs::path dir = built_index().dir();
  const fs::path file = dir / search::kForwardFile;
  const bool cache = state.range(0) != 0;
  if (cache) {
    // Writes the file when it is missing or stale.
    auto opened = search::open_index(dir);
    if (!opened) state.SkipWithError(opened.error().c_str());
    (void)search::search_ids(*opened, "x", 1);
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (!cache) fs::remove(file);
    state.ResumeTiming();
    auto opened = search::open_index(dir);
    if (!opened) state.SkipWithError(opened.error().c_str());
    auto ids = search::search_ids(*opened, query, search::candidate_count(20));
    if (!ids) state.SkipWithError(ids.error().c_str());
    benchmark::DoNotOptimize(ids);
    state.counters["candidates"] = static_cast<double>(ids ? ids->size() : 0);
  }
}
void BM_OneShot_TwoLetters(benchmark::State& state) { run_one_shot(state, "ls"); }
void BM_OneShot_OneLetter(benchmark::State& state) { run_one_shot(state, "x"); }
BENCHMARK(BM_OneShot_TwoLetters)
    ->ArgName("cache")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_OneShot_OneLetter)
    ->ArgName("cache")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_SyncOneChanged(benchmark::State& state) {
  search::SearchIndex& index = built_index();
  std::vector<search::IndexDoc> docs = corpus().docs;
  std::uint64_t generation = *index.synced_generation;
  for (auto _ : state) {
    state.PauseTiming();
    docs[1234].text2 += " edited";
    state.ResumeTiming();
    auto synced = search::sync_documents(index, ++generation, docs);
    if (!synced) state.SkipWithError(synced.error().c_str());
  }
  // Put the shared index back as it was for the query benchmarks.
  (void)search::sync_documents(index, ++generation, corpus().docs);
}
BENCHMARK(BM_SyncOneChanged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("max", max_of)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_SyncUnchanged(benchmark::State& state) {
  search::SearchIndex& index = built_index();
  std::uint64_t generation = *index.synced_generation;
  for (auto _ : state) {
    auto synced = search::sync_documents(index, ++generation, corpus().docs);
    if (!synced) state.SkipWithError(synced.error().c_str());
  }
}
BENCHMARK(BM_SyncUnchanged)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

// One query as the store runs it for a limit of 20: the candidates from the
// index, then the exact matcher over each candidate's title and body.
void run_query(benchmark::State& state, const char* query) {
  search::SearchIndex& index = built_index();
  std::unordered_map<std::string_view, const search::IndexDoc*> by_id;
  for (const auto& doc : corpus().docs) by_id[doc.id] = &doc;
  std::size_t candidates = 0, matched = 0;
  for (auto _ : state) {
    auto ids = search::search_ids(index, query, search::candidate_count(20));
    if (!ids) state.SkipWithError(ids.error().c_str());
    candidates = ids->size();
    matched = 0;
    const search::PreparedQuery prepared = search::prepare_query(query);
    for (const std::string& id : *ids) {
      const search::IndexDoc* doc = by_id.at(id);
      auto hit = search::match_note(prepared, doc->text1, {doc->text2}, "");
      if (hit) ++matched;
      benchmark::DoNotOptimize(hit);
    }
  }
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["matched"] = static_cast<double>(matched);
}

// The index's part alone (the candidates, no matcher), as the Xapian-py
// peer is measured.
void run_ids_query(benchmark::State& state, const char* query) {
  search::SearchIndex& index = built_index();
  std::size_t candidates = 0;
  for (auto _ : state) {
    auto ids = search::search_ids(index, query, search::candidate_count(20));
    if (!ids) state.SkipWithError(ids.error().c_str());
    candidates = ids->size();
    benchmark::DoNotOptimize(ids);
  }
  state.counters["candidates"] = static_cast<double>(candidates);
}

#define QUERY_BENCH(name, text)                                                          \
  void BM_Query_##name(benchmark::State& state) { run_query(state, text); }              \
  BENCHMARK(BM_Query_##name)                                                             \
      ->Unit(benchmark::kMicrosecond)                                                    \
      ->Iterations(1)                                                                    \
      ->Repetitions(50)                                                                  \
      ->ComputeStatistics("max", max_of)                                                 \
      ->ReportAggregatesOnly(true)                                                       \
      ->UseRealTime();                                                                   \
  void BM_QueryIds_##name(benchmark::State& state) { run_ids_query(state, text); }       \
  BENCHMARK(BM_QueryIds_##name)                                                          \
      ->Unit(benchmark::kMicrosecond)                                                    \
      ->Iterations(1)                                                                    \
      ->Repetitions(50)                                                                  \
      ->ComputeStatistics("max", max_of)                                                 \
      ->ReportAggregatesOnly(true)                                                       \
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
  std::unordered_map<std::string_view, const search::IndexDoc*> by_id;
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
    const search::PreparedQuery prepared = search::prepare_query(query);
    for (const std::string& id : ids) {
      const search::IndexDoc* doc = by_id.at(id);
      auto hit = search::match_note(prepared, doc->text1, {doc->text2}, "");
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

// The Xapian-py peer: one child Python process reads the same pages (its
// reading is not timed), builds the index `kXapianPyBuilds` times into fresh
// folders, then asks each query 50 times for the 100 best; it prints the
// times as JSON. A one- or two-letter term is asked as a wildcard prefix, as
// of FTS5. The figures exclude the exact matcher our queries and FTS5's run
// over their candidates, which only favours the peer.
constexpr int kXapianPyBuilds = 3;

constexpr const char* kXapianPyScript = R"PY(
import json, os, sys, time
import xapian
root, scratch, builds = sys.argv[1], sys.argv[2], int(sys.argv[3])
docs = []
for folder, _, files in os.walk(root):
    for name in files:
        if not name.endswith(".md"):
            continue
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            body = f.read().decode("utf-8", "replace")
        title = next((l[2:] for l in body.split("\n") if l.startswith("# ")), "")
        docs.append((os.path.relpath(path, root), title, body))
docs.sort()
def build(path):
    db = xapian.WritableDatabase(path, xapian.DB_CREATE_OR_OVERWRITE)
    tg = xapian.TermGenerator()
    tg.set_stemming_strategy(xapian.TermGenerator.STEM_NONE)
    for ident, title, body in docs:
        doc = xapian.Document()
        doc.set_data(ident)
        doc.add_boolean_term("Q" + ident[:200])
        tg.set_document(doc)
        tg.index_text(title)
        tg.increase_termpos()
        tg.index_text(body)
        db.add_document(doc)
    db.commit()
    db.close()
out = {"notes": len(docs), "build_ms": [], "queries": {}}
for i in range(builds):
    start = time.perf_counter()
    build(os.path.join(scratch, "xapian-py-%d" % i))
    out["build_ms"].append((time.perf_counter() - start) * 1000)
db = xapian.Database(os.path.join(scratch, "xapian-py-0"))
qp = xapian.QueryParser()
qp.set_database(db)
qp.set_default_op(xapian.Query.OP_AND)
flags = xapian.QueryParser.FLAG_PHRASE | xapian.QueryParser.FLAG_WILDCARD
for text in sys.argv[4:]:
    times, found = [], 0
    for _ in range(50):
        start = time.perf_counter()
        enquire = xapian.Enquire(db)
        enquire.set_query(qp.parse_query(text, flags))
        ids = [m.document.get_data() for m in enquire.get_mset(0, 100)]
        times.append((time.perf_counter() - start) * 1000)
        found = len(ids)
    out["queries"][text] = {"ms": times, "candidates": found}
print(json.dumps(out))
)PY";

// The peer's queries, as it is asked them.
const std::vector<std::pair<std::string, std::string>>& xapian_py_queries() {
  static const std::vector<std::pair<std::string, std::string>> queries = {
      {"OneWord", "docker"},  {"TwoWords", "docker container"}, {"Phrase", "\"list all files\""},
      {"TwoLetters", "ls*"}, {"OneLetter", "x*"}};
  return queries;
}

// The peer's figures, or null when Python or its Xapian binding is missing.
const nlohmann::json* xapian_py_figures() {
  static const std::optional<nlohmann::json> figures = []() -> std::optional<nlohmann::json> {
    const fs::path script = corpus().scratch / "xapian_peer.py";
    std::ofstream(script) << kXapianPyScript;
    // The system's interpreter, where the Debian binding is installed.
    std::string command = "/usr/bin/python3 '" + script.string() + "' '" + corpus().root.string() + "' '" +
                          corpus().scratch.string() + "' " + std::to_string(kXapianPyBuilds);
    for (const auto& [name, text] : xapian_py_queries()) {
      std::string quoted = "'";
      for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      command += " " + quoted + "'";
    }
    command += " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
  }();
  return figures ? &*figures : nullptr;
}

// Each repetition reports the next of the peer's own timings.
void report_xapian_py(benchmark::State& state, const char* key, const char* query) {
  const nlohmann::json* figures = xapian_py_figures();
  if (figures == nullptr) {
    state.SkipWithError("python3-xapian is not installed");
    for (auto _ : state) {
    }
    return;
  }
  const nlohmann::json& times = query == nullptr ? (*figures)["build_ms"] : (*figures)["queries"][query]["ms"];
  static std::map<std::string, std::size_t> next;
  std::size_t& at = next[key];
  for (auto _ : state) {
    state.SetIterationTime(times.at(at % times.size()).get<double>() / 1000.0);
    ++at;
  }
  if (query == nullptr) {
    state.counters["notes"] = (*figures)["notes"].get<double>();
  } else {
    state.counters["candidates"] = (*figures)["queries"][query]["candidates"].get<double>();
  }
}

void BM_XapianPy_FullBuild(benchmark::State& state) { report_xapian_py(state, "build", nullptr); }
BENCHMARK(BM_XapianPy_FullBuild)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kXapianPyBuilds)
    ->UseManualTime();

#define XAPIAN_PY_QUERY_BENCH(name, text)                                                  \
  void BM_XapianPy_Query_##name(benchmark::State& state) { report_xapian_py(state, #name, text); } \
  BENCHMARK(BM_XapianPy_Query_##name)                                                      \
      ->Unit(benchmark::kMicrosecond)                                                      \
      ->Iterations(1)                                                                      \
      ->Repetitions(50)                                                                    \
      ->ComputeStatistics("max", max_of)                                                   \
      ->ReportAggregatesOnly(true)                                                         \
      ->UseManualTime()

XAPIAN_PY_QUERY_BENCH(OneWord, "docker");
XAPIAN_PY_QUERY_BENCH(TwoWords, "docker container");
XAPIAN_PY_QUERY_BENCH(Phrase, "\"list all files\"");
XAPIAN_PY_QUERY_BENCH(TwoLetters, "ls*");
XAPIAN_PY_QUERY_BENCH(OneLetter, "x*");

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
