// A streamed chat reply against the fake on-device model server, which
// answers at once (no model runs), so the figures are the transport and our
// own side: building the request, reading the NDJSON lines, handing each
// piece on. Three ways, each reading the same replies in the same run:
//   - ours: organizer::chat::messages_generate_stream;
//   - ours whole: organizer::chat::chat_messages_stream, the command's body (refusal
//     checks with a registry read, compute-queue admission and release, the
//     organizer's count);
//   - peer: a plain libcurl POST whose write callback only finds the line
//     ends.
// Counters: first_token_us, from the call to the first piece (the peer: to
// its first line end), and per_token, the whole request divided by the
// pieces.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "organizer/chat_completions.h"
#include "organizer/chat_requests.h"
#include "support/fake_model_server.h"

namespace {

using Clock = std::chrono::steady_clock;

testing_support::FakeModelServer& server_with(std::size_t tokens) {
  static testing_support::FakeModelServer server;
  static std::size_t served = 0;
  if (served != tokens) {
    testing_support::FakeModelServer::Reply reply;
    reply.pieces.assign(tokens, " token");
    server.set_reply(reply);
    served = tokens;
  }
  return server;
}

organizer::chat::CompletionRequest request_for(const testing_support::FakeModelServer& server) {
  organizer::chat::CompletionRequest request;
  request.endpoint = server.endpoint();
  request.model = "bench-model";
  request.messages = {{"user", "Say something.", {}}};
  return request;
}

void report(benchmark::State& state, double first_token_us_total, std::size_t tokens) {
  double runs = static_cast<double>(state.iterations());
  state.counters["first_token_us"] = first_token_us_total / runs;
  state.counters["per_token"] =
      benchmark::Counter(static_cast<double>(tokens) * runs,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Ours(benchmark::State& state) {
  auto tokens = static_cast<std::size_t>(state.range(0));
  auto& server = server_with(tokens);
  organizer::chat::CompletionRequest request = request_for(server);
  double first_total = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    bool first = true;
    auto reply = organizer::chat::messages_generate_stream(
        request,
        [&](std::string_view piece) {
          if (first) {
            first_total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            first = false;
          }
          benchmark::DoNotOptimize(piece.data());
        },
        {});
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
  report(state, first_total, tokens);
}

// The command's body, with a registry naming the fake and the queue on.
void BM_OursWhole(benchmark::State& state) {
  auto tokens = static_cast<std::size_t>(state.range(0));
  auto& server = server_with(tokens);
  static std::filesystem::path home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkin-bench-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  std::filesystem::create_directories(home / ".tavrin/ai");
  std::ofstream(home / ".tavrin/ai/registry.json")
      << nlohmann::json{{"providers", {{"ollama", {{"endpoint", server.endpoint()}}}}},
                        {"models", {{{"kind", "llm-chat"}, {"id", "bench-model"}, {"provider", "ollama"},
                                     {"approxMB", 1}}}}}
             .dump();
  ::setenv("HOME", home.c_str(), 1);
  models::compute::ComputeState queue;
  organizer::chat::ChatServices services;
  services.organizer = organizer::OrganizerHandle();
  services.queue = queue.shared();
  services.read_memory = [] { return models::compute::MemoryReading{65536, 90, models::compute::Pressure::Normal}; };
  organizer::chat::ChatArgs args;
  args.messages = {{"user", "Say something.", {}}};
  args.endpoint = server.endpoint();
  args.model = "bench-model";
  args.request_id = "bench";
  double first_total = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    bool first = true;
    auto reply = organizer::chat::chat_messages_stream(
        args,
        [&](std::string_view piece) {
          if (first) {
            first_total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            first = false;
          }
          benchmark::DoNotOptimize(piece.data());
        },
        services);
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
  report(state, first_total, tokens);
}

struct PeerRead {
  Clock::time_point start;
  bool first = true;
  double first_total = 0;
  std::size_t lines = 0;
};

std::size_t peer_on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& read = *static_cast<PeerRead*>(user);
  std::size_t length = size * count;
  for (std::size_t i = 0; i < length; ++i) {
    if (data[i] != '\n') continue;
    ++read.lines;
    if (read.first) {
      read.first_total += std::chrono::duration<double, std::micro>(Clock::now() - read.start).count();
      read.first = false;
    }
  }
  return length;
}

void BM_PeerPlainCurl(benchmark::State& state) {
  auto tokens = static_cast<std::size_t>(state.range(0));
  auto& server = server_with(tokens);
  std::string body = organizer::chat::generate_body(request_for(server), true).dump();
  std::string url = server.endpoint() + "/api/generate";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  PeerRead read;
  for (auto _ : state) {
    read.start = Clock::now();
    read.first = true;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &peer_on_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &read);
    CURLcode code = curl_easy_perform(curl.get());
    curl_slist_free_all(headers);
    if (code != CURLE_OK) state.SkipWithError(curl_easy_strerror(code));
  }
  report(state, read.first_total, tokens);
}

BENCHMARK(BM_Ours)->Arg(1)->Arg(64)->Arg(512)->UseRealTime();
BENCHMARK(BM_OursWhole)->Arg(1)->Arg(64)->Arg(512)->UseRealTime();
BENCHMARK(BM_PeerPlainCurl)->Arg(1)->Arg(64)->Arg(512)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
