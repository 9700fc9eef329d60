// How fast the remote gate scans real notes: every page of the tldr-pages
// corpus (Markdown in some 40 languages and scripts) through
// contains_secret_shape and blocked_for_remote, with the secure-passage store
// empty and full.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "store/secret_fingerprints.h"
#include "store/secret_remote.h"
#include "store/secret_shape.h"
#include "store/secret_tokens.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
  std::vector<std::string> pages;
  std::int64_t bytes = 0;
};

// Unpacks the archive into a private temporary folder, reads every page into
// memory and removes the folder again.
Corpus load_corpus() {
  Corpus corpus;
  fs::path archive = fs::path(VELKIN_SHARED_DIR) / "corpora" / "tldr-pages.tar.zst";
  if (const char* shared = std::getenv("VELKIN_SHARED_DIR")) archive = fs::path(shared) / "corpora" / "tldr-pages.tar.zst";
  std::string dir_template = (fs::temp_directory_path() / "velkin-bench-XXXXXX").string();
  if (!mkdtemp(dir_template.data())) return corpus;
  fs::path dir = dir_template;
  std::string command = fmt::format("tar --zstd -xf '{}' -C '{}'", archive.string(), dir.string());
  if (std::system(command.c_str()) == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      corpus.pages.push_back(text.str());
      corpus.bytes += static_cast<std::int64_t>(corpus.pages.back().size());
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return corpus;
}

const Corpus& corpus() {
  static const Corpus loaded = load_corpus();
  return loaded;
}

template <class Scan>
void scan_all(benchmark::State& state, Scan&& scan) {
  const Corpus& c = corpus();
  if (c.pages.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  std::int64_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const std::string& page : c.pages) hits += scan(page) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["pages"] = static_cast<double>(c.pages.size());
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_ContainsSecretShape(benchmark::State& state) {
  scan_all(state, [](const std::string& page) { return store::secret::contains_secret_shape(page); });
}

void BM_BlockedForRemoteEmptyStore(benchmark::State& state) {
  store::secret::SecureFingerprints empty;
  scan_all(state, [&](const std::string& page) { return store::secret::blocked_for_remote(page, empty); });
}

void BM_BlockedForRemoteFullStore(benchmark::State& state) {
  // A store at its bound, as after many secure notes were seen.
  store::secret::SecureFingerprints full;
  std::vector<std::uint64_t> fingerprints;
  for (std::uint64_t i = 0; i < store::secret::kMaxSecureFingerprints; ++i)
    fingerprints.push_back(0x9e3779b97f4a7c15ULL * (i + 1));
  full.add(fingerprints);
  scan_all(state, [&](const std::string& page) { return store::secret::blocked_for_remote(page, full); });
}

// The fingerprinting alone, the part that a non-empty store adds.
void BM_TokenFingerprints(benchmark::State& state) {
  scan_all(state, [](const std::string& page) { return store::secret::token_fingerprints(page).empty(); });
}

}  // namespace

BENCHMARK(BM_ContainsSecretShape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockedForRemoteEmptyStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockedForRemoteFullStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenFingerprints)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
