// Session-log lines of Claude Code and Codex into usage records: markers,
// malformed lines, token arithmetic, de-duplication keys, Codex's repeated
// counts and a forked session's replayed history.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.h"
#include "models/usage_record.h"

namespace {

using models::usage::FileParseState;
using models::usage::UsageRecord;

// Feeds log lines to parse_session_line and compares the records, the malformed count and the
// state left behind. Claude tests patch one valid line and look at what a single change does.
// Codex tests string together lines from three builders, and there the order matters: session_meta
// and turn_context leave the session and model in the state, and later token counts draw on them.
struct LineRun {
  std::vector<UsageRecord> records;
  std::uint64_t malformed = 0;
  FileParseState state;
};

// One state, one counter and one record list go through all the calls, so the lines behave as
// consecutive lines of a single file. Each call of read_lines starts a new file.
LineRun read_lines(std::string_view provider, const std::vector<std::string>& lines) {
  LineRun run;
  for (const std::string& line : lines)
    models::usage::parse_session_line(provider, line, run.state, run.malformed, run.records);
  return run;
}

// The patch follows JSON merge rules: nested objects are merged key by key, a null removes the
// key, and any other value replaces what was there. Patching requestId with null therefore gives a
// line without a requestId.
std::string claude_line(const nlohmann::json& patch) {
  nlohmann::json line = {{"type", "assistant"},
                         {"timestamp", "2025-06-01T12:00:00.250Z"},
                         {"sessionId", "s1"},
                         {"requestId", "req1"},
                         {"message",
                          {{"id", "m1"},
                           {"model", "claude-sonnet-4"},
                           {"usage",
                            {{"input_tokens", 10},
                             {"cache_read_input_tokens", 20},
                             {"cache_creation_input_tokens", 30},
                             {"output_tokens", 40}}}}}};
  // claude_line({}) passes a null value, not an empty object. Merging a null would replace the
  // whole line with null, so it is left out.
  if (patch.is_object()) line.merge_patch(patch);
  return line.dump();
}

TEST(ClaudeLines, ReadTheFourCountsKeyTimeAndSession) {
  LineRun run = read_lines("claude", {claude_line({})});
  ASSERT_EQ(run.records.size(), 1u);
  const UsageRecord& r = run.records[0];
  EXPECT_EQ(r.provider, "claude");
  EXPECT_EQ(r.model, "claude-sonnet-4");
  EXPECT_EQ(r.session, "s1");
  EXPECT_EQ(r.dedup_key, "m1:req1");
  // The fraction .250 ends up as the last three digits, 250 ms.
  EXPECT_EQ(r.timestamp_ms, 1748779200250u);
  // The line has no reasoning count, which reads as 0.
  EXPECT_EQ(std::tuple(r.uncached_input_tokens, r.cached_input_tokens, r.cache_creation_tokens, r.output_tokens,
                       r.reasoning_tokens),
            std::tuple(10u, 20u, 30u, 40u, 0u));
  EXPECT_EQ(run.malformed, 0u);
}

TEST(ClaudeLines, LinesThatYieldNothing) {
  struct Case {
    const char* what;
    std::string line;
    std::uint64_t malformed;
  };
  // Valid JSON that holds no usable response is dropped without being counted as malformed; text
  // that doesn't parse is counted. The cut-off case depends on sorted keys: "usage" ends at byte
  // 55 of the dumped line, so the first 80 bytes still hold that marker and break off inside the
  // next key.
  const Case cases[] = {
      {"not an assistant line", claude_line({{"type", "user"}}), 0},
      {"blank model", claude_line({{"message", {{"model", " \t "}}}}), 0},
      {"model of 161 bytes", claude_line({{"message", {{"model", std::string(161, 'm')}}}}), 0},
      {"no tokens at all",
       claude_line({{"message", {{"usage", {{"input_tokens", 0}, {"cache_read_input_tokens", nullptr},
                                            {"cache_creation_input_tokens", 0}, {"output_tokens", 0}}}}}}),
       0},
      {"no timestamp", claude_line({{"timestamp", nullptr}}), 0},
      {"stamped before 1970", claude_line({{"timestamp", "1969-12-31T23:59:59Z"}}), 0},
      {"no offset", claude_line({{"timestamp", "2025-06-01T12:00:00"}}), 0},
      {"usage not an object", claude_line({{"message", {{"usage", 5}}}}), 0},
      {"no marker", R"({"type":"assistant","message":{"model":"m"}})", 0},
      {"cut off inside its object", claude_line({}).substr(0, 80), 1},
      {"invalid UTF-8", "{\"usage\": \"\xff\"}", 1},
      {"trailing bytes", claude_line({}) + " x", 1},
      {"not an object", R"(["usage"])", 0},
  };
  for (const Case& c : cases) {
    // Every case gets its own run, so the malformed count belongs to that line alone.
    LineRun run = read_lines("claude", {c.line});
    EXPECT_TRUE(run.records.empty()) << c.what;
    EXPECT_EQ(run.malformed, c.malformed) << c.what;
  }
}

TEST(ClaudeLines, KeysTimesAndPartialUsage) {
  // ASSERT macros can't be used in a lambda that returns a value. The empty fallback record keeps
  // a failed size check from indexing an empty vector.
  auto first = [](const nlohmann::json& patch) {
    LineRun run = read_lines("claude", {claude_line(patch)});
    EXPECT_EQ(run.records.size(), 1u);
    return run.records.empty() ? UsageRecord{} : run.records[0];
  };
  // The key is message id, colon, request id. One missing half leaves its side of the colon empty,
  // while two missing or blank halves give no key at all.
  EXPECT_EQ(first({{"requestId", nullptr}}).dedup_key, "m1:");
  EXPECT_EQ(first({{"message", {{"id", nullptr}}}}).dedup_key, ":req1");
  EXPECT_EQ(first({{"requestId", nullptr}, {"message", {{"id", "  "}}}}).dedup_key, std::nullopt);
  // 2024-01-01T00:00:00+02:00 is 2023-12-31T22:00:00Z.
  EXPECT_EQ(first({{"timestamp", "2024-01-01T00:00:00+02:00"}}).timestamp_ms, 1704060000000u);
  // The nulls remove three of the four counts from the line; the missing ones read as 0 and the
  // response still counts.
  UsageRecord only_input = first({{"message", {{"usage", {{"input_tokens", 10}, {"cache_read_input_tokens", nullptr},
                                                           {"cache_creation_input_tokens", nullptr},
                                                           {"output_tokens", nullptr}}}}}});
  EXPECT_EQ(std::tuple(only_input.uncached_input_tokens, only_input.cached_input_tokens,
                       only_input.cache_creation_tokens, only_input.output_tokens),
            std::tuple(10u, 0u, 0u, 0u));
  // A session id that isn't text leaves the session empty but keeps the record.
  EXPECT_EQ(first({{"sessionId", 7}}).session, "");
  EXPECT_EQ(first({{"message", {{"model", "  opus \n"}}}}).model, "opus");
}

TEST(UsageJsonValues, TokenCountsShortTextsAndTimes) {
  // Fractions are cut off, so 12.9 gives 12. Negative numbers and values that aren't numbers give
  // 0, and a number too large for 64 bits, such as 1e30, stops at UINT64_MAX instead of wrapping.
  const std::pair<const char*, std::uint64_t> counts[] = {
      {"12", 12}, {"12.9", 12}, {"-5", 0}, {"\"12\"", 0}, {"0", 0}, {"null", 0}, {"true", 0},
      {"18446744073709551615", UINT64_MAX}, {"1e30", UINT64_MAX}, {"-0.5", 0}};
  for (const auto& [text, want] : counts) {
    base::Json value = base::Json::parse(text);
    EXPECT_EQ(models::usage::json_token_count(&value), want) << text;
  }
  // A null pointer stands for an absent field.
  EXPECT_EQ(models::usage::json_token_count(nullptr), 0u);

  // Text of 256 bytes is kept whole; at 257 the result is empty, not shortened.
  base::Json long_text = std::string(257, 'a');
  // The ideographic space U+3000 is trimmed like ASCII whitespace.
  base::Json padded = "\u3000 id \n";
  base::Json exact = std::string(256, 'a');
  EXPECT_EQ(models::usage::json_short_text(&long_text), "");
  EXPECT_EQ(models::usage::json_short_text(&padded), "id");
  EXPECT_EQ(models::usage::json_short_text(&exact), std::string(256, 'a'));

  base::Json epoch = "1970-01-01T00:00:00Z";
  // Digits past the milliseconds are cut, not rounded: 1.9999 s is 1999 ms.
  base::Json fraction = "1970-01-01T00:00:01.9999Z";
  base::Json garbage = "yesterday";
  base::Json number = 5;
  EXPECT_EQ(models::usage::json_timestamp_ms(&epoch), 0u);
  EXPECT_EQ(models::usage::json_timestamp_ms(&fraction), 1999u);
  EXPECT_EQ(models::usage::json_timestamp_ms(&garbage), std::nullopt);
  EXPECT_EQ(models::usage::json_timestamp_ms(&number), std::nullopt);
}

// Codex lines, as its session files hold them.
std::string codex_meta(const nlohmann::json& payload, std::string_view at = "2025-06-01T12:00:00Z") {
  return nlohmann::json{{"timestamp", at}, {"type", "session_meta"}, {"payload", payload}}.dump();
}
// The model is a JSON value and not a string, so that tests can pass a number such as 7.
std::string codex_context(const nlohmann::json& model) {
  return nlohmann::json{{"timestamp", "2025-06-01T12:00:00Z"}, {"type", "turn_context"},
                        {"payload", {{"model", model}, {"cwd", "/tmp"}}}}
      .dump();
}
std::string codex_count(std::uint64_t input, std::uint64_t cached, std::uint64_t output, std::uint64_t reasoning,
                        std::string_view at = "2025-06-01T12:05:00Z", std::uint64_t cache_write = 0) {
  // The running total of 99999 is there to be ignored. A parser that read total_token_usage in
  // place of last_token_usage would put that number in the records.
  return nlohmann::json{
      {"timestamp", at},
      {"type", "event_msg"},
      {"payload",
       {{"type", "token_count"},
        {"info",
         {{"total_token_usage", {{"input_tokens", 99999}}},
          {"last_token_usage",
           {{"input_tokens", input}, {"cached_input_tokens", cached}, {"cache_write_input_tokens", cache_write},
            {"output_tokens", output}, {"reasoning_output_tokens", reasoning}}}}}}}}
      .dump();
}

TEST(CodexLines, CountsNeedAModelAndSplitCachedInput) {
  LineRun run = read_lines("codex", {codex_count(5, 0, 5, 0), codex_meta({{"id", " sess-1 "}}), codex_context("gpt-5"),
                                     codex_count(100, 30, 20, 50), codex_count(10, 40, 1, 0, "2025-06-01T12:06:00Z", 5)});
  // The count before any turn_context set no fingerprint: a later equal one
  // would still count.
  ASSERT_EQ(run.records.size(), 2u);
  const UsageRecord& r = run.records[0];
  EXPECT_EQ(r.provider, "codex");
  EXPECT_EQ(r.model, "gpt-5");
  EXPECT_EQ(r.session, "sess-1");
  EXPECT_FALSE(r.dedup_key);
  // The input of 100 includes the 30 cached tokens, which leaves 70 uncached. Reasoning is part of
  // the output, so the reported 50 is capped at 20.
  EXPECT_EQ(std::tuple(r.uncached_input_tokens, r.cached_input_tokens, r.cache_creation_tokens, r.output_tokens,
                       r.reasoning_tokens),
            std::tuple(70u, 30u, 0u, 20u, 20u));
  const UsageRecord& over = run.records[1];
  // With 40 cached out of an input of 10, the uncached part stops at 0; an unsigned subtraction
  // would wrap to a huge number.
  EXPECT_EQ(std::tuple(over.uncached_input_tokens, over.cached_input_tokens, over.cache_creation_tokens),
            std::tuple(0u, 40u, 5u));

  // Both counts are identical down to the timestamp, so a fingerprint kept from the first would
  // leave no record here.
  LineRun early = read_lines("codex", {codex_count(5, 0, 5, 0), codex_context("gpt-5"), codex_count(5, 0, 5, 0)});
  EXPECT_EQ(early.records.size(), 1u);
}

TEST(CodexLines, RepeatedCountsAreOneResponse) {
  // A count is compared with the one just before it, not with all earlier ones. The run 1, 1, 1,
  // 2, 1 gives the records 1, 2, 1, and the turn_context naming the same model in between doesn't
  // make the third 1 count.
  LineRun run = read_lines("codex", {codex_context("gpt-5"), codex_count(1, 0, 1, 0), codex_count(1, 0, 1, 0),
                                     codex_context("gpt-5"), codex_count(1, 0, 1, 0), codex_count(2, 0, 2, 0),
                                     codex_count(1, 0, 1, 0)});
  ASSERT_EQ(run.records.size(), 3u);
  EXPECT_EQ(run.records[2].output_tokens, 1u);

  // A bad turn_context stops counting until the next good one.
  LineRun stopped = read_lines("codex", {codex_context("gpt-5"), codex_context(""), codex_count(1, 0, 1, 0),
                                         codex_context(7), codex_count(2, 0, 2, 0), codex_context("o3"),
                                         codex_count(3, 0, 3, 0)});
  ASSERT_EQ(stopped.records.size(), 1u);
  EXPECT_EQ(stopped.records[0].model, "o3");
}

TEST(CodexLines, AForkedSessionSkipsItsReplayedHistory) {
  // A fork shows itself either by forked_from_id or by a parent thread under
  // source.subagent.thread_spawn.
  for (const nlohmann::json& fork :
       {nlohmann::json{{"id", "child"}, {"forked_from_id", "parent"}},
        nlohmann::json{{"id", "child"}, {"source", {{"subagent", {{"thread_spawn", {{"parent_thread_id", "p"}}}}}}}}}) {
    // Measured from the session_meta, the counts at 0.4 s and 1.3 s are taken as replayed history
    // and skipped. The one at 2.4 s is kept, and so is the next, though it follows only 0.1 s
    // later: once closed, the window stays closed.
    LineRun run = read_lines(
        "codex", {codex_meta(fork, "2025-06-01T12:00:00Z"), codex_context("gpt-5"),
                  codex_count(1, 0, 1, 0, "2025-06-01T12:00:00.400Z"), codex_count(2, 0, 2, 0, "2025-06-01T12:00:01.300Z"),
                  codex_count(3, 0, 3, 0, "2025-06-01T12:00:02.400Z"), codex_count(4, 0, 4, 0, "2025-06-01T12:00:02.500Z")});
    ASSERT_EQ(run.records.size(), 2u) << fork.dump();
    EXPECT_EQ(run.records[0].output_tokens, 3u);
    EXPECT_EQ(run.records[1].output_tokens, 4u);
    EXPECT_FALSE(run.state.fork_window_open);
  }

  // Only the first session_meta of a file counts, even when a later one
  // names a fork.
  LineRun plain = read_lines("codex", {codex_meta({{"id", "a"}}), codex_meta({{"id", "b"}, {"forked_from_id", "a"}}),
                                       codex_context("gpt-5"), codex_count(1, 0, 1, 0, "2025-06-01T12:00:00.100Z")});
  // The count comes 0.1 s after the session_meta and would be skipped if the second one had opened
  // a fork window.
  ASSERT_EQ(plain.records.size(), 1u);
  EXPECT_EQ(plain.records[0].session, "a");

  // An id that is there but not text names no session; session_id stands in
  // only when id is missing.
  EXPECT_EQ(read_lines("codex", {codex_meta({{"id", 5}, {"session_id", "x"}})}).state.session, "");
  EXPECT_EQ(read_lines("codex", {codex_meta({{"session_id", "x"}})}).state.session, "x");
}

TEST(CodexLines, MalformedAndUnmarkedLines) {
  // Only the cut-off first line is malformed. The third line has its model outside the payload,
  // where it isn't looked for, so the count after it has no model to go to.
  LineRun run = read_lines("codex", {R"({"type":"turn_context","payload":)", R"({"type":"response_item"})",
                                     R"({"type":"turn_context","model":"gpt-5"})", codex_count(1, 0, 1, 0)});
  EXPECT_EQ(run.malformed, 1u);
  EXPECT_TRUE(run.records.empty());
  EXPECT_EQ(run.state.model, "");
}

}  // namespace
