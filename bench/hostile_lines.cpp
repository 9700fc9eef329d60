// Titles and snippets of notes built to be slow: one long line made of a
// repeated list, quote, heading or check-box mark, of "[a](" (links that
// never close) or of "[" alone. Every listing, search and folder view derives
// both for every note, so their time must grow linearly with such a line.
//
//   Alone/<shape>/<KB>       the body is the line: the title's search reads it
//   UnderTitle/<shape>/<KB>  the line follows a title line: the snippet reads it
//   Reference*/<shape>/50    the same through the straightforward derivation
//                            the listing used before (quadratic), to compare
//
// Each iteration is one derive_title plus one note_snippet. Run:
// build-rel/bench/bench_hostile_lines
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "../tests/support/titles_reference.h"
#include "store/titles.h"

namespace {

struct Shape {
  std::string_view name;
  std::string_view unit;
};

constexpr Shape kShapes[] = {
    {"gt", ">"},          {"gt_space", "> "}, {"dash", "- "},       {"hash", "# "},         {"radio", "(x) "},
    {"box", "[ ] "},      {"link_open", "[a]("}, {"bracket", "["}, {"comment_open", "<!--"},
};

constexpr int kSizesKb[] = {50, 100, 200, 1000};

// `unit` repeated to `bytes` bytes (the last copy may be cut).
std::string line_of(std::string_view unit, std::size_t bytes) {
  std::string line;
  line.reserve(bytes + unit.size());
  while (line.size() < bytes) line += unit;
  line.resize(bytes);
  return line;
}

std::string body_of(const Shape& shape, int kb, bool under_title) {
  std::string line = line_of(shape.unit, static_cast<std::size_t>(kb) * 1000);
  return under_title ? "Title\n" + line : line;
}

template <class Title, class Snippet>
void derive(benchmark::State& state, const std::string& body, Title&& title, Snippet&& snippet) {
  for (auto _ : state) {
    std::string t = title(body);
    std::string s = snippet(body);
    benchmark::DoNotOptimize(t.data());
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

void register_all() {
  for (bool under_title : {false, true}) {
    const char* family = under_title ? "UnderTitle" : "Alone";
    for (const Shape& shape : kShapes) {
      for (int kb : kSizesKb) {
        benchmark::RegisterBenchmark(fmt::format("{}/{}/{}", family, shape.name, kb).c_str(),
                                     [=](benchmark::State& state) {
                                       std::string body = body_of(shape, kb, under_title);
                                       derive(state, body, store::derive_title, store::note_snippet);
                                     })
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  // The old derivation at the smallest size only: it takes seconds there.
  for (bool under_title : {false, true}) {
    const char* family = under_title ? "ReferenceUnderTitle" : "ReferenceAlone";
    for (const Shape& shape : kShapes) {
      benchmark::RegisterBenchmark(fmt::format("{}/{}/50", family, shape.name).c_str(),
                                   [=](benchmark::State& state) {
                                     std::string body = body_of(shape, 50, under_title);
                                     std::string title, snippet;
                                     for (auto _ : state) {
                                       title = titles_reference::derive_title(body);
                                       snippet = titles_reference::note_snippet(body);
                                     }
                                     state.SetBytesProcessed(state.iterations() *
                                                             static_cast<std::int64_t>(body.size()));
                                     if (title != store::derive_title(body) || snippet != store::note_snippet(body)) {
                                       state.SkipWithError("the two derivations differ");
                                     }
                                   })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
