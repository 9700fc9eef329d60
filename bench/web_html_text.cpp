// How fast a fetched page becomes text (web::html_to_text), on real pages:
// every page of the tldr-pages corpus rendered from its Markdown into a
// full HTML document of the kind a site serves (head with style and script,
// navigation, headings, lists, code, entities), beside peers measured in the
// same run on the same bytes: Python's standard-library HTML parser doing the
// same job (skip script and style, a line break at block tags), and
// `lynx -dump` / `w3m -dump` where installed (skipped otherwise).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "web/html_text.h"

namespace fs = std::filesystem;

namespace {

// The corpus unpacked once into a scratch folder, removed at exit; the
// shared folder may be named by VELKIN_SHARED_DIR.
struct WebBenchCorpus {
  fs::path scratch;
  // Stays empty when unpacking fails. pages() takes that as a missing corpus, and the benchmarks
  // then skip instead of failing.
  fs::path root;
  ~WebBenchCorpus() {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
};

// Unpacks on the first call and hands out the same folder afterwards. The variable from the
// environment wins over the path compiled in, so a built binary can be pointed at another shared
// folder.
const WebBenchCorpus& web_bench_corpus() {
  static WebBenchCorpus corpus = [] {
    WebBenchCorpus out;
    fs::path shared = VELKIN_SHARED_DIR;
    if (const char* named = std::getenv("VELKIN_SHARED_DIR")) shared = named;
    char pattern[] = "/tmp/velkin-bench-XXXXXX";
    out.scratch = ::mkdtemp(pattern);
    std::string cmd = fmt::format("tar --zstd -xf '{}' -C '{}'", (shared / "corpora" / "tldr-pages.tar.zst").string(),
                                  out.scratch.string());
    if (std::system(cmd.c_str()) == 0) out.root = out.scratch / "tldr";
    return out;
  }();
  return corpus;
}

// Works byte by byte, which is fine for UTF-8: the bytes of a multi-byte character are all above
// the ASCII range and cannot match one of the four special characters.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Inline code spans as <code>, the rest escaped.
std::string inline_html(std::string_view line) {
  // Cuts the line at each backtick and escapes the pieces one by one, so the tags added between
  // them are not escaped themselves. A line such as run `ls` now gives three pieces, with the
  // middle one inside the code tags.
  std::string out;
  bool code = false;
  std::size_t start = 0;
  // Runs one step past the last character so that the text after the final backtick is written
  // too. The test for the end comes first, which keeps line[i] within bounds.
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == '`') {
      out += escape_html(line.substr(start, i - start));
      if (i < line.size()) out += code ? "</code>" : "<code>";
      code = !code;
      start = i + 1;
    }
  }
  return out;
}

// Turns one page into HTML line by line, choosing the element by how the line starts. n is the
// page's number and is printed in the script and the footer, so no two pages are quite the same.
std::string page_html(const std::string& markdown, std::size_t n) {
  std::string body;
  std::istringstream in(markdown);
  std::string line;
  // Set by the first example and not cleared again, so all examples of a page share one list,
  // which is closed after the last line.
  bool list = false;
  std::string title = "tldr";
  while (std::getline(in, line)) {
    if (line.starts_with("# ")) {
      title = line.substr(2);
      body += "<h1 class=\"title\">" + inline_html(title) + "</h1>\n";
    } else if (line.starts_with("> ")) {
      body += "<blockquote><p>" + inline_html(line.substr(2)) + "</p></blockquote>\n";
    } else if (line.starts_with("- ")) {
      if (!list) body += "<ul class=\"examples\">\n";
      list = true;
      // The list item is left open here. The code line that follows in the corpus format closes
      // it, so the two branches must be changed together.
      body += "  <li><p>" + inline_html(line.substr(2)) + "</p>";
    } else if (line.starts_with("`")) {
      // The line goes through escape_html and not inline_html, so its backticks stay in the text
      // and no second code element is opened inside this one.
      body += "<pre><code class=\"language-sh\">" + escape_html(line) + "</code></pre></li>\n";
    } else if (!line.empty()) {
      body += "<p>" + inline_html(line) + "</p>\n";
    }
  }
  if (list) body += "</ul>\n";
  // Formatted after the loop because the title is known only once the heading was read. Doubled
  // braces stand for single ones in the style and script. The script holds comparison signs and a
  // quoted paragraph, so a converter that does not skip scripts would let the word "never"
  // through.
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>{0} &mdash; tldr pages</title>\n"
      "<style>body{{font-family:sans-serif;margin:0 auto;max-width:48em}} pre{{background:#eee}} "
      ".nav a{{color:#333}}</style>\n"
      "<script>window.dataLayer=window.dataLayer||[];function gtag(){{dataLayer.push(arguments);}}"
      "gtag('js',new Date());var page={1};if(page<0&&1>0){{document.write('<p>never</p>');}}</script>\n"
      "</head><body>\n<header><nav class=\"nav\"><a href=\"/\">Home</a> &middot; <a href=\"/pages\">All pages</a> "
      "&middot; <a href=\"/about\">About</a></nav></header>\n<main><article>\n{2}</article></main>\n"
      "<footer><p>&copy; 2024 the tldr-pages authors &#8212; CC BY 4.0 &nbsp;|&nbsp; page {1}</p></footer>\n"
      "<script src=\"/js/search.js\" defer></script></body></html>\n",
      escape_html(title), n, body);
}

struct Pages {
  std::vector<std::string> html;
  // Size of the generated HTML, not of the Markdown, since the HTML is what the converters read.
  std::int64_t bytes = 0;
  fs::path joined;  // every page, separated by NUL bytes, for the peers
};

// Renders the whole corpus on the first call and keeps it in memory, so each converter gets the
// same bytes. An empty html vector is the sign for "no corpus" that each benchmark checks before
// it times anything.
const Pages& pages() {
  static const Pages loaded = [] {
    Pages out;
    const auto& corpus = web_bench_corpus();
    std::vector<fs::path> files;
    std::error_code missing;
    if (corpus.root.empty() || !fs::is_directory(corpus.root, missing)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(corpus.root)) {
      if (entry.is_regular_file() && entry.path().extension() == ".md") files.push_back(entry.path());
    }
    // Directory iteration has no defined order. Sorting keeps the page numbers, and the sample
    // taken by text_browser, the same between runs.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      // The size is read before the page is added, so numbering starts at 0 and matches the index
      // in the vector.
      out.html.push_back(page_html(text.str(), out.html.size()));
      out.bytes += static_cast<std::int64_t>(out.html.back().size());
    }
    // Placed in the corpus scratch folder, so it is removed along with it.
    out.joined = corpus.scratch / "pages.html0";
    std::ofstream all(out.joined, std::ios::binary);
    // A NUL follows every page, the last one included. Splitting at NUL therefore leaves one empty
    // piece at the end, which the Python peer drops with [:-1].
    for (const std::string& page : out.html) all << page << '\0';
    return out;
  }();
  return loaded;
}

void BM_HtmlToText(benchmark::State& state) {
  const Pages& p = pages();
  if (p.html.empty()) {
    state.SkipWithError("corpus not found (set VELKIN_SHARED_DIR)");
    return;
  }
  std::size_t chars = 0;
  for (auto _ : state) {
    // Reset on each pass, so the text_bytes counter reports one pass over the corpus and not a sum
    // that grows with the iterations.
    chars = 0;
    for (const std::string& page : p.html) chars += web::html_to_text(page).size();
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(state.iterations() * p.bytes);
  state.counters["pages"] = static_cast<double>(p.html.size());
  state.counters["text_bytes"] = static_cast<double>(chars);
}
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Runs a peer once over every page; it reports its own seconds for the
// conversion alone (start-up and reading excluded), or nothing when the
// peer is not installed.
std::optional<double> run_peer(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char buffer[128] = {};
  std::string out;
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // pclose waits for the peer and returns its status. It comes after the loop has read the output
  // to its end, so the peer cannot block on a full pipe.
  if (::pclose(pipe) != 0 || out.empty()) return std::nullopt;
  return std::strtod(out.c_str(), nullptr);
}

// Takes the time from the peer's own output, so a benchmark that calls this must be registered
// with UseManualTime.
void peer_benchmark(benchmark::State& state, const std::string& command) {
  const Pages& p = pages();
  if (p.html.empty()) {
    state.SkipWithError("corpus not found (set VELKIN_SHARED_DIR)");
    return;
  }
  for (auto _ : state) {
    // One call converts the whole corpus, which is why the bytes below count every page once per
    // iteration.
    auto seconds = run_peer(command);
    if (!seconds) {
      state.SkipWithError("peer not available here");
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetBytesProcessed(state.iterations() * p.bytes);
  state.counters["pages"] = static_cast<double>(p.html.size());
}

// The same steps as html_to_text, with the standard library's HTML parser.
constexpr const char* kPythonPeer = R"PY(
import sys, time
from html.parser import HTMLParser
BLOCK = {"br","p","div","li","tr","h1","h2","h3","h4","h5","h6","ul","ol","section","article","header","footer","nav","main"}
class Text(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True); self.out = []; self.skip = 0
    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"): self.skip += 1
        elif tag in BLOCK: self.out.append("\n")
    def handle_endtag(self, tag):
        if tag in ("script", "style"): self.skip = max(0, self.skip - 1)
        elif tag in BLOCK: self.out.append("\n")
    def handle_data(self, data):
        if not self.skip: self.out.append(data)
def text(page):
    t = Text(); t.feed(page); t.close()
    lines = [" ".join(l.split()) for l in "".join(t.out).split("\n")]
    out, empty = [], False
    for l in lines:
        if l: out.append(l + "\n"); empty = False
        elif not empty: out.append("\n"); empty = True
    return "".join(out).strip()
pages = open(sys.argv[1], encoding="utf-8").read().split("\0")[:-1]
start = time.perf_counter()
n = sum(len(text(p)) for p in pages)
print(time.perf_counter() - start)
)PY";

void BM_Peer_PythonHtmlParser(benchmark::State& state) {
  fs::path script = web_bench_corpus().scratch / "peer.py";
  // The temporary stream closes at the end of the statement, so the script is complete before
  // python3 opens it.
  std::ofstream(script) << kPythonPeer;
  // Without a corpus the joined path is empty, but peer_benchmark then skips before it runs the
  // command.
  peer_benchmark(state, fmt::format("python3 '{}' '{}' 2>/dev/null", script.string(), pages().joined.string()));
}
BENCHMARK(BM_Peer_PythonHtmlParser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A text browser's dump, one process per page as a fetch would run it
// (start-up included), over the first 500 pages and scaled to all of them.
void text_browser(benchmark::State& state, const char* program, const char* args) {
  // command -v is the shell's own lookup and fails when the program is not on the path. It comes
  // first, so a missing browser is reported without rendering the corpus.
  if (std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) != 0) {
    state.SkipWithError("not installed");
    return;
  }
  const Pages& p = pages();
  if (p.html.empty()) {
    state.SkipWithError("corpus not found (set VELKIN_SHARED_DIR)");
    return;
  }
  constexpr std::size_t kSample = 500;
  std::size_t sample = std::min(kSample, p.html.size());
  fs::path dir = web_bench_corpus().scratch / fmt::format("peer-{}", program);
  fs::create_directories(dir);
  // The sample is written before the loop, so creating the files is not part of the measured time.
  for (std::size_t i = 0; i < sample; ++i) std::ofstream(dir / fmt::format("{}.html", i)) << p.html[i];
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < sample; ++i) {
      // The shell that system starts for each page is part of the measured time, as is the
      // browser's own start-up.
      std::string command = fmt::format("{} {} '{}' >/dev/null 2>&1", program, args, (dir / fmt::format("{}.html", i)).string());
      if (std::system(command.c_str()) != 0) {
        state.SkipWithError("peer failed");
        return;
      }
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Scales the sample to the full corpus so that the rate can use the bytes of all pages: 10
    // seconds for 500 out of 20,000 pages is reported as 400 seconds. When there are 500 pages or
    // fewer the factor is 1.
    state.SetIterationTime(elapsed.count() * static_cast<double>(p.html.size()) / static_cast<double>(sample));
  }
  state.SetBytesProcessed(state.iterations() * p.bytes);
  state.counters["pages"] = static_cast<double>(p.html.size());
}
void BM_Peer_LynxDump(benchmark::State& state) { text_browser(state, "lynx", "-dump -nolist -force_html"); }
void BM_Peer_W3mDump(benchmark::State& state) { text_browser(state, "w3m", "-dump -T text/html"); }
// One iteration is enough work here, since it already starts up to 500 processes.
BENCHMARK(BM_Peer_LynxDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Peer_W3mDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
