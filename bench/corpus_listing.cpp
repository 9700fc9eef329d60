// Listing a vault root, the hot path of every window and agent, on a real
// corpus: the tldr pages (38k Markdown notes in some 40 languages) opened as
// a plain-folder vault.
//
//   ListCold    open + list with no .velkin/index.json: every note read,
//               every id a fresh ULID, the cache file written
//   ListReopen  open + list with the cache file present: every note read,
//               ids taken from the cache, nothing written
//   OpenOnly    open with the cache file present, no listing
//   ListWarm    list again on a walked store whose generation has not moved
//   ListWarmJson  the same, serialised as the command reply
//
// Run: build-rel/bench/bench_corpus_listing
// The corpus is unpacked once into a private temporary folder that is
// removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "store/corpus_store.h"
#include "base/json.h"
#include "tldr_corpus.h"
#include "store/note_meta.h"
#include "vault/open_store.h"

namespace fs = std::filesystem;

namespace {

const bench_support::UnpackedCorpus& corpus() {
  static const bench_support::UnpackedCorpus& c = [&]() -> const bench_support::UnpackedCorpus& {
    const auto& unpacked = bench_support::tldr_corpus();
    // The first open gives the folder its lanes; later opens find them.
    if (!vault::open_store(unpacked.root, false)) std::abort();
    return unpacked;
  }();
  return c;
}

store::CorpusStore open_store() {
  auto store = vault::open_store(corpus().root, false);
  if (!store) std::abort();
  return std::move(*store);
}

void ListCold(benchmark::State& state) {
  const fs::path cache = corpus().root / ".velkin" / "index.json";
  std::size_t notes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(cache);
    state.ResumeTiming();
    store::CorpusStore store = open_store();
    auto listing = store.list();
    if (!listing) std::abort();
    notes = listing->notes().size();
    benchmark::DoNotOptimize(listing->notes().data());
  }
  state.counters["notes"] = static_cast<double>(notes);
}

void ListReopen(benchmark::State& state) {
  { auto store = open_store(); (void)store.list(); }  // make sure the cache file exists
  for (auto _ : state) {
    store::CorpusStore store = open_store();
    auto listing = store.list();
    if (!listing) std::abort();
    benchmark::DoNotOptimize(listing->notes().data());
  }
}

// Opening alone with the cache file present: lanes checked, the note index
// cache parsed, the full-text index opened.
void OpenOnly(benchmark::State& state) {
  { auto store = open_store(); (void)store.list(); }
  for (auto _ : state) {
    store::CorpusStore store = open_store();
    benchmark::DoNotOptimize(store.note_index().size());
  }
}

void ListWarm(benchmark::State& state) {
  store::CorpusStore store = open_store();
  if (!store.list()) std::abort();
  for (auto _ : state) {
    auto listing = store.list();
    benchmark::DoNotOptimize(listing->notes().data());
  }
  state.counters["notes"] = static_cast<double>(store.cache()->notes.size());
}

void ListWarmJson(benchmark::State& state) {
  store::CorpusStore store = open_store();
  if (!store.list()) std::abort();
  for (auto _ : state) {
    auto listing = store.list();
    std::string text = store::to_json_text(listing->notes());
    benchmark::DoNotOptimize(text.data());
  }
}

void FindCat(benchmark::State& state) {
  const std::string cmd = "find '" + corpus().root.string() + "' -name '*.md' -print0 | xargs -0 cat >/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
}

BENCHMARK(ListCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ListReopen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OpenOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ListWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(ListWarmJson)->Unit(benchmark::kMillisecond);
BENCHMARK(FindCat)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
