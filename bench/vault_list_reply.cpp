// The reply of `corpus_list` on a real corpus (the tldr pages, 38k notes,
// opened as a plain-folder vault), against the listing's own text writer:
//
//   CommandReply the reply as the command builds it and writes it for the
//               front end
//   ValueReply  the same reply built as a JSON value first (the road the
//               command avoids)
//   ListingText the note records alone, written straight as text
//
// Run: build-rel/bench/bench_vault_list_reply
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "commands/reply.h"
#include "base/json.h"
#include "commands/vault_replies.h"
#include "store/corpus_store.h"
#include "tldr_corpus.h"
#include "store/note_meta.h"
#include "vault/open_store.h"

namespace fs = std::filesystem;

namespace {

const bench_support::UnpackedCorpus& corpus() { return bench_support::tldr_corpus(); }

store::CorpusStore& store() {
  static store::CorpusStore s = [] {
    auto opened = vault::open_store(corpus().root, false);
    if (!opened || !opened->list()) std::abort();
    return std::move(*opened);
  }();
  return s;
}

void CommandReply(benchmark::State& state) {
  store();  // unpacked, opened and walked outside the timing
  for (auto _ : state) {
    auto listing = store().list();
    std::string text = commands::reply_text(commands::raw_json(commands::listing_text(*listing)));
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["notes"] = static_cast<double>(store().cache()->notes.size());
}

void ValueReply(benchmark::State& state) {
  store();  // unpacked, opened and walked outside the timing
  for (auto _ : state) {
    auto listing = store().list();
    base::OrderedJson notes = base::OrderedJson::array();
    for (const auto& note : listing->notes()) notes.push_back(store::to_ordered_json(note));
    base::OrderedJson folders = base::OrderedJson::array();
    for (const auto& folder : listing->folders()) folders.push_back(store::to_ordered_json(folder));
    base::OrderedJson value;
    value["folders"] = std::move(folders);
    value["notes"] = std::move(notes);
    std::string text = commands::reply_text(value);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["notes"] = static_cast<double>(store().cache()->notes.size());
}

void ListingText(benchmark::State& state) {
  store();  // unpacked, opened and walked outside the timing
  for (auto _ : state) {
    auto listing = store().list();
    std::string text = store::to_json_text(listing->notes());
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK(CommandReply)->Unit(benchmark::kMillisecond);
BENCHMARK(ValueReply)->Unit(benchmark::kMillisecond);
BENCHMARK(ListingText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
