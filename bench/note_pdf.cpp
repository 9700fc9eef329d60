// A long note's PDF copy: a 1.5 MB note of 7,000 paragraphs (the words of
// the English tldr pages, Markdown marks and links included, cut into
// paragraphs of some 210 bytes) typeset onto US Letter pages.
//
//   PlainText   the Markdown reduced to the printed text
//   NotePdf     the whole export: reduction, layout, pages, the PDF's bytes
//   PeerPaps    paps (Pango's text-to-PostScript printer) on the same printed
//               text with the same font, paper and margins, as a whole
//               process writing to /dev/null; skipped when paps is missing
//
// Wall-clock times (the peer is another process). Run:
//   build-rel/bench/bench_note_pdf
// The English pages are unpacked from the corpus archive in the shared
// folder (VELKIN_SHARED_DIR in the environment, when the tree has none of
// its own beside it) into a private folder removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "documents/note_pdf_export.h"
#include "documents/note_pdf_text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Command line pages";

struct Scratch {
  fs::path root;
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const fs::path& scratch() {
  static const Scratch folder = [] {
    char pattern[] = "/tmp/velkin-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    Scratch out{pattern};
    const char* shared = std::getenv("VELKIN_SHARED_DIR");
    const std::string archive = std::string(shared ? shared : VELKIN_SHARED_DIR) + "/corpora/tldr-pages.tar.zst";
    const std::string command =
        "tar --zstd -xf '" + archive + "' -C '" + out.root.string() + "' --wildcards 'tldr/pages/*'";
    if (std::system(command.c_str()) != 0) std::abort();
    return out;
  }();
  return folder.root;
}

const std::string& long_note() {
  static const std::string note = [] {
    std::vector<fs::path> pages;
    for (const auto& entry : fs::recursive_directory_iterator(scratch() / "tldr" / "pages")) {
      if (entry.is_regular_file() && entry.path().extension() == ".md") pages.push_back(entry.path());
    }
    std::sort(pages.begin(), pages.end());
    std::string out = std::string("# ") + kTitle + "\n\n";
    std::string paragraph;
    int paragraphs = 0;
    for (const fs::path& page : pages) {
      std::ifstream in(page);
      for (std::string word; in >> word;) {
        if (!paragraph.empty()) paragraph += ' ';
        paragraph += word;
        if (paragraph.size() < 210) continue;
        out += paragraph;
        out += "\n\n";
        paragraph.clear();
        if (++paragraphs == 7000) return out;
      }
    }
    std::abort();  // the corpus is smaller than it should be
  }();
  return note;
}

void PlainText(benchmark::State& state) {
  const std::string& note = long_note();
  for (auto _ : state) {
    auto text = documents::note_plain_text(kTitle, note);
    if (!text) std::abort();
    benchmark::DoNotOptimize(text->data());
  }
  state.counters["note_bytes"] = static_cast<double>(long_note().size());
}

void NotePdf(benchmark::State& state) {
  const std::string& note = long_note();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pdf = documents::export_note_pdf_bytes("/nonexistent", std::nullopt, kTitle, note);
    if (!pdf) std::abort();
    bytes = pdf->size();
  }
  state.counters["note_bytes"] = static_cast<double>(long_note().size());
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

void PeerPaps(benchmark::State& state) {
  if (std::system("command -v paps >/dev/null 2>&1") != 0) {
    state.SkipWithError("paps is not installed");
    return;
  }
  auto text = documents::note_plain_text(kTitle, long_note());
  if (!text) std::abort();
  const fs::path file = scratch() / "long-note.txt";
  std::ofstream(file, std::ios::binary) << *text;
  const std::string command = "paps --font='Sans 11' --paper=letter --left-margin=54 --right-margin=54"
                              " --top-margin=54 --bottom-margin=54 '" +
                              file.string() + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) std::abort();
  }
}

}  // namespace

BENCHMARK(PlainText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NotePdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(PeerPaps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

BENCHMARK_MAIN();
