// Listing a vault whose only note lies deep: one note at depth 100, 200, 400
// and 800 (folders named "d", each inside the last), opened as a plain-folder
// vault. The walk holds its way down as folder handles, so the time should
// grow about linearly with the depth.
//
//   OpenAndList  open + list, the index cache present (what a new window or
//                a command costs)
//   Rewalk       list again on an open store after its generation moved
//                (what a change on disk costs)
//
// Run: build-rel/bench/bench_deep_vault
// Each vault is made once in a private temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "store/corpus_store.h"
#include "vault/open_store.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path path;
  Scratch() {
    char pattern[] = "/tmp/velkin-bench-deep-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The vault with its note `depth` folders down, made on first use.
const fs::path& vault(int depth) {
  static Scratch scratch;
  static std::map<int, fs::path> made;
  if (auto found = made.find(depth); found != made.end()) return found->second;
  fs::path root = scratch.path / ("v" + std::to_string(depth));
  fs::path folder = root;
  for (int level = 0; level < depth; ++level) folder /= "d";
  fs::create_directories(folder);
  {
    std::FILE* note = std::fopen((folder / "deep.md").c_str(), "w");
    if (note == nullptr) std::abort();
    std::fputs("# Deep\n\nAt the bottom.\n", note);
    std::fclose(note);
  }
  // The first open gives the folder its lanes and the list its cache file.
  auto store = vault::open_store(root, false);
  if (!store || !store->list()) std::abort();
  return made.emplace(depth, root).first->second;
}

store::CorpusStore open_store(const fs::path& root) {
  auto store = vault::open_store(root, false);
  if (!store) std::abort();
  return std::move(*store);
}

void OpenAndList(benchmark::State& state) {
  const fs::path& root = vault(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    store::CorpusStore store = open_store(root);
    auto listing = store.list();
    if (!listing || listing->notes().size() != 1) std::abort();
    benchmark::DoNotOptimize(listing->notes().data());
  }
}

void Rewalk(benchmark::State& state) {
  store::CorpusStore store = open_store(vault(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    store.suppress()->bump_generation();
    auto listing = store.list();
    if (!listing || listing->notes().size() != 1) std::abort();
    benchmark::DoNotOptimize(listing->notes().data());
  }
}

BENCHMARK(OpenAndList)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(Rewalk)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
