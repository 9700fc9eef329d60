// The token-usage report over a synthetic session-log tree in the shapes
// Claude Code and Codex write (2,000 files, about 200 MB, half each): the
// first scan (an empty parse cache, every file read) and the rescan after one
// file grew (the cache answers for the rest, the grown file is read from
// where it stopped). Beside it, in the same run, the peer that reads the same
// logs: ccusage (`ccusage daily --json --offline`, whole processes), installed
// from the npm registry into the build folder on first use; without npm or
// the registry its figure is skipped with the reason.
//
// Environment: USAGE_BENCH_FILES (2000), USAGE_BENCH_MB (200).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <string>

#include "base/json.h"
#include "base/rfc3339.h"
#include "models/usage_report.h"

namespace {

namespace fs = std::filesystem;

// An unset or empty variable gives the fallback. Text that does not start with a number reads as
// 0, not as the fallback.
std::size_t env_number(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// As both programs write it: always three digits of milliseconds.
std::string stamp_at(std::uint64_t ms) {
  // The time is cut to whole seconds before formatting and the milliseconds are put back by hand:
  // 1700000000045 is formatted as 1700000000000 and then gets ".045Z". The "Z" used when
  // formatting fails gives pop_back a character to remove, since it must not run on an empty
  // string.
  std::string seconds = base::format_rfc3339_utc_ms(static_cast<std::int64_t>(ms / 1000 * 1000)).value_or("Z");
  seconds.pop_back();  // "Z"
  return fmt::format("{}.{:03}Z", seconds, ms % 1000);
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Filler prose for the lines the parsers pass over (tool output, prompts).
std::string filler(std::mt19937_64& random, std::size_t bytes) {
  static const char* words[] = {"the", "vault", "note", "index", "search", "token", "model", "agent", "build", "file"};
  std::string out;
  // Whole words are added until the length is reached or passed, then the text is cut to exactly
  // the size asked for, so the last word may be broken off.
  while (out.size() < bytes) {
    out += words[random() % 10];
    out += ' ';
  }
  out.resize(bytes);
  return out;
}

// Appends whole turns, one user line and two assistant lines each, until the text reaches the
// target. The size is tested only between turns, so a file ends up to one turn above it. The
// generator is shared with the caller, so each file continues the same random sequence.
std::string claude_file(std::mt19937_64& random, std::size_t target, std::size_t file, std::uint64_t base_ms) {
  // The first part has room for four hex digits, so the file number wraps there. The last part
  // holds it in full and keeps the ids distinct: file 70000 gives 1170 in front and 000000011170
  // at the end.
  std::string session = fmt::format("5c0f{:04x}-aaaa-4bbb-8ccc-{:012x}", file % 65536, file);
  std::string out;
  std::uint64_t at = base_ms;
  for (std::size_t turn = 0; out.size() < target; ++turn) {
    // Each turn starts 20 to just under 60 seconds after the one before, so times only rise within
    // a file.
    at += 20'000 + random() % 40'000;
    out += fmt::format(
        R"({{"parentUuid":null,"isSidechain":false,"userType":"external","cwd":"/home/u/p","sessionId":"{}",)"
        R"("version":"1.0.80","type":"user","message":{{"role":"user","content":"{}"}},"uuid":"u{}","timestamp":"{}"}})"
        "\n",
        session, filler(random, 300 + random() % 2000), turn, stamp_at(at));
    // Built once per turn, outside the block loop, so both assistant lines carry the same message
    // id. File 3, turn 10 gives msg_0000000300000a.
    std::string msg = fmt::format("msg_{:08x}{:06x}", file, turn);
    // Claude Code writes one line per content block, with the same usage.
    for (int block = 0; block < 2; ++block) {
      // The request id and the time are also shared by the two lines, while the uuid ends in the
      // block number and tells them apart. Every third turn, from turn 0 on, names the other
      // model, so the report has more than one to sum.
      out += fmt::format(
          R"({{"parentUuid":"u{}","isSidechain":false,"userType":"external","cwd":"/home/u/p","sessionId":"{}",)"
          R"("version":"1.0.80","message":{{"id":"{}","type":"message","role":"assistant","model":"{}",)"
          R"("content":[{{"type":"text","text":"{}"}}],"stop_reason":null,"usage":{{"input_tokens":{},)"
          R"("cache_creation_input_tokens":{},"cache_read_input_tokens":{},"output_tokens":{},"service_tier":"standard"}}}},)"
          R"("requestId":"req_{:08x}{:06x}","type":"assistant","uuid":"a{}-{}","timestamp":"{}"}})"
          "\n",
          turn, session, msg, turn % 3 == 0 ? "claude-opus-4-1-20250805" : "claude-sonnet-4-20250514",
          filler(random, 200 + random() % 800), 4 + random() % 50, random() % 5000, 10000 + random() % 90000,
          1 + random() % 900, file, turn, turn, block, stamp_at(at + 1500));
    }
  }
  return out;
}

// Starts with one session_meta line, then adds turns of four lines: context, user message and two
// token counts. The first line counts toward the target, so a target smaller than that line gives
// the header alone.
std::string codex_file(std::mt19937_64& random, std::size_t target, std::size_t file, std::uint64_t base_ms) {
  std::string out = fmt::format(
      R"({{"timestamp":"{}","type":"session_meta","payload":{{"id":"0199{:04x}-7c1e-7d52-9a3b-{:012x}",)"
      R"("timestamp":"{}","cwd":"/home/u/p","originator":"codex_cli_rs","cli_version":"0.42.0","instructions":null}}}})"
      "\n",
      stamp_at(base_ms), file % 65536, file, stamp_at(base_ms));
  std::uint64_t at = base_ms;
  for (std::size_t turn = 0; out.size() < target; ++turn) {
    at += 20'000 + random() % 40'000;
    out += fmt::format(
        R"({{"timestamp":"{}","type":"turn_context","payload":{{"cwd":"/home/u/p","approval_policy":"on-request",)"
        R"("sandbox_policy":{{"mode":"workspace-write"}},"model":"{}","effort":"medium","summary":"auto"}}}})"
        "\n",
        stamp_at(at), turn % 4 == 0 ? "gpt-5-codex" : "gpt-5");
    out += fmt::format(
        R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"message","role":"user","content":)"
        R"([{{"type":"input_text","text":"{}"}}]}}}})"
        "\n",
        stamp_at(at), filler(random, 500 + random() % 2500));
    // Cached input is part of the input and reasoning is part of the output, so the total adds
    // only input and output. With input 5000 and output 300 the line holds 2500 cached, 100
    // reasoning and 5300 in total.
    std::uint64_t input = 2000 + random() % 60000;
    std::uint64_t cached = input / 2;
    std::uint64_t output = 10 + random() % 3000;
    std::string usage = fmt::format(
        R"({{"input_tokens":{},"cached_input_tokens":{},"output_tokens":{},"reasoning_output_tokens":{},"total_tokens":{}}})",
        input, cached, output, output / 3, input + output);
    // Codex repeats the last count on the next status line.
    for (int repeat = 0; repeat < 2; ++repeat) {
      // The two lines hold the same counts and differ only in their time, by one millisecond.
      out += fmt::format(
          R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":{{"total_token_usage":{},)"
          R"("last_token_usage":{},"model_context_window":272000}},"rate_limits":null}}}})"
          "\n",
          stamp_at(at + 2000 + repeat), usage, usage);
    }
  }
  return out;
}

// Owns the generated logs on disk. Everything lies below scratch, including the peer's output
// files, so removing that one folder cleans up the whole run.
struct LogTree {
  fs::path scratch;
  fs::path home;
  fs::path grown;  // the file that grows before each rescan
  // Size of the text written by the constructor. Later growth is not added, so rates and labels
  // refer to the tree as first built.
  std::uint64_t bytes = 0;
  std::size_t files = 0;

  LogTree() {
    std::size_t count = env_number("USAGE_BENCH_FILES", 2000);
    std::size_t megabytes = env_number("USAGE_BENCH_MB", 200);
    // The size is shared evenly, and the lower bound of 1 avoids a division by zero. With the
    // defaults, 200 * 1024 * 1024 / 2000 gives 104857 bytes per file.
    std::size_t per_file = megabytes * 1024 * 1024 / std::max<std::size_t>(count, 1);
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/velkin-bench-usage-XXXXXX";
    scratch = ::mkdtemp(pattern);
    home = scratch / "home";
    // The fixed seed repeats the same filler and token numbers from run to run. Only the times
    // follow the clock, and they have a fixed width, so the file sizes do not change with them.
    std::mt19937_64 random(42);
    std::uint64_t now = now_ms();
    for (std::size_t i = 0; i < count; ++i) {
      // Sessions spread over the last 25 days.
      std::uint64_t start = now - 25ull * 86'400'000 + (i * 86'400'000ull * 25 / count);
      bool claude = i % 2 == 0;
      // The numbers in the folder names only spread the files over many folders. They do not
      // follow the times written inside the files.
      fs::path path = claude ? home / ".claude/projects" / fmt::format("-home-u-project{}", i % 40) /
                                   fmt::format("session-{:05}.jsonl", i)
                             : home / ".codex/sessions/2025" / fmt::format("{:02}", 1 + i % 12) /
                                   fmt::format("{:02}", 1 + i % 28) / fmt::format("rollout-{:05}.jsonl", i);
      fs::create_directories(path.parent_path());
      std::string text = claude ? claude_file(random, per_file, i, start) : codex_file(random, per_file, i, start);
      // The temporary stream is closed at the end of the statement, so the file is complete on
      // disk before anything scans it.
      std::ofstream(path, std::ios::binary) << text;
      bytes += text.size();
      // Index 1 is the first Codex file. It has to be one of these, because grow appends Codex
      // lines, and it exists only when at least two files are generated.
      if (i == 1) grown = path;
    }
    files = count;
  }
  ~LogTree() {
    // The error_code form reports a failed removal instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  // Changes only the file on disk, which is why it can be const. Append mode keeps the earlier
  // bytes in place, so a reader can go on from its old end. The new text is dated one minute back,
  // inside the range that scan asks for.
  void grow() const {
    std::mt19937_64 random(now_ms());
    std::ofstream(grown, std::ios::binary | std::ios::app) << codex_file(random, 1, 99999, now_ms() - 60'000);
  }
};

// Built on the first call and kept until the process exits, so all benchmarks share one tree.
// Callers touch it before their timed loop, or the generation would be measured too.
LogTree& tree() {
  static LogTree logs;
  return logs;
}

// The caller owns the cache and so decides between a cold and a warm scan. The result of
// find_range is used without a check, so "30d" must stay a name it knows. That range covers the 25
// days over which the sessions are spread.
models::usage::ModelUsageReport scan(models::usage::ParseCache& cache) {
  const LogTree& logs = tree();
  std::vector<models::usage::UsageSource> sources = {{"claude", logs.home / ".claude/projects"},
                                             {"codex", logs.home / ".codex/sessions"}};
  return models::usage::scan_sessions(sources, *models::usage::find_range("30d"), now_ms(), {&cache, nullptr});
}

void label(benchmark::State& state, const models::usage::ModelUsageReport& report) {
  std::uint64_t responses = 0;
  for (const auto& model : report.models) responses += model.responses;
  // Megabytes are decimal here but binary in the setting, so the default of 200 shows up as about
  // 210 or slightly more.
  state.SetLabel(fmt::format("{} files, {:.0f} MB, {} responses", tree().files, tree().bytes / 1e6, responses));
}

void BM_UsageFirstScan(benchmark::State& state) {
  tree();
  models::usage::ModelUsageReport report;
  for (auto _ : state) {
    // Declared inside the loop, so each pass starts empty. Moving it out would turn every pass
    // after the first into a rescan.
    models::usage::ParseCache cache;  // nothing known: every file is read
    report = scan(cache);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree().bytes));
  label(state, report);
}
// Wall-clock time is used because time spent waiting for the disk does not show up as CPU time.
BENCHMARK(BM_UsageFirstScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_UsageRescanAfterOneFileGrew(benchmark::State& state) {
  models::usage::ParseCache cache;
  // Fills the cache before timing starts, so the loop measures only rescans.
  models::usage::ModelUsageReport report = scan(cache);
  for (auto _ : state) {
    // Growing the file is kept out of the measured time. The growth adds up: each pass appends to
    // the same file again.
    state.PauseTiming();
    tree().grow();
    state.ResumeTiming();
    report = scan(cache);
  }
  label(state, report);
}
BENCHMARK(BM_UsageRescanAfterOneFileGrew)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The peer, installed once into the build folder.
std::string ccusage_program(std::string& why) {
  fs::path prefix = fs::path(VELKIN_BENCH_PEERS_DIR) / "ccusage";
  fs::path program = prefix / "node_modules/.bin/ccusage";
  // 20.0.24: the last release whose Linux binary package is published.
  if (!fs::exists(program) &&
      std::system(fmt::format("npm install --prefix '{}' --no-audit --no-fund --silent ccusage@20.0.24 >/dev/null 2>&1",
                              prefix.string())
                      .c_str()) != 0) {
    why = "ccusage could not be installed from the npm registry";
    return {};
  }
  // An installed file may still fail to start, for example without a suitable runtime, so it is
  // tried once before anything is timed.
  if (std::system(fmt::format("'{}' --version >/dev/null 2>&1", program.string()).c_str()) != 0) {
    why = "ccusage does not run here";
    return {};
  }
  return program.string();
}

void run_ccusage(benchmark::State& state, bool grow) {
  // Must be declared before program, whose initialiser writes the reason into it. Both are static,
  // so the installation is tried once per process and each later benchmark reuses the result or
  // the reason.
  static std::string why;
  static std::string program = ccusage_program(why);
  if (program.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const LogTree& logs = tree();
  // HOME, XDG_CONFIG_HOME and CODEX_HOME point the peer at the generated tree instead of the logs
  // of whoever runs the benchmark. Its output and errors go to files in scratch that each run
  // overwrites.
  std::string command = fmt::format("HOME='{}' XDG_CONFIG_HOME='{}/.config' CODEX_HOME='{}/.codex' '{}' daily --json --offline > '{}/out.json' 2> '{}/err.txt'",
                                    logs.home.string(), logs.home.string(), logs.home.string(), program,
                                    logs.scratch.string(), logs.scratch.string());
  for (auto _ : state) {
    if (grow) {
      state.PauseTiming();
      logs.grow();
      state.ResumeTiming();
    }
    if (std::system(command.c_str()) != 0) {
      // The first line of the error output becomes the reason shown for the skip.
      std::ifstream err(logs.scratch / "err.txt");
      std::string line;
      std::getline(err, line);
      static std::string why_failed;
      why_failed = "ccusage failed: " + line;
      state.SkipWithError(why_failed.c_str());
      return;
    }
  }
  // Read after the loop, so the label describes the last run only.
  std::ifstream out(logs.scratch / "out.json");
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  state.SetLabel(fmt::format("ccusage daily --json --offline, {} bytes of output", text.size()));
}

void BM_CcusageDaily(benchmark::State& state) { run_ccusage(state, false); }
// A fixed count of three, because each iteration starts a whole process over the full tree.
BENCHMARK(BM_CcusageDaily)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ccusage keeps no cache between runs: after a file grew it reads everything
// again.
void BM_CcusageDailyAfterOneFileGrew(benchmark::State& state) { run_ccusage(state, true); }
BENCHMARK(BM_CcusageDailyAfterOneFileGrew)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
