// vault_mkdir of one deep folder chain (deep/d/d/…, the argument is the
// number of levels) in a fresh, empty vault each iteration. Making the chain
// should cost one step per level: the time per level stays flat as the depth
// doubles.
//
// Run: build-rel/bench/bench_helper_deep_mkdir
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "helper/vault_write.h"
#include "base/json.h"

namespace fs = std::filesystem;

namespace {

fs::path make_vault() {
  std::string pattern = (fs::temp_directory_path() / "velkin-bench-mkdir-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return fs::canonical(pattern);
}

void DeepMkdir(benchmark::State& state) {
  auto levels = static_cast<std::size_t>(state.range(0));
  helper::VaultPath path{"deep"};
  path.resize(levels, "d");
  for (auto _ : state) {
    state.PauseTiming();
    fs::path root = make_vault();
    state.ResumeTiming();
    auto made = helper::vault_mkdir(root, path);
    state.PauseTiming();
    if (!made) {
      state.SkipWithError(made.error().sentence.c_str());
      fs::remove_all(root);
      break;
    }
    fs::remove_all(root);
    state.ResumeTiming();
  }
  state.counters["per_level"] =
      benchmark::Counter(static_cast<double>(levels), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(DeepMkdir)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
