#include "models/usage_record.h"

#include <cmath>
#include <fmt/format.h>

#include "base/json.h"
#include "base/rfc3339.h"
#include "base/strict_json.h"
#include "base/unicode.h"

namespace models::usage {

namespace {

constexpr std::string_view kClaudeMarker = "\"usage\"";
constexpr std::string_view kCodexMarkers[] = {"\"token_count\"", "\"turn_context\"", "\"session_meta\""};

// Session logs are written by other programs: a line nested without end must
// not cost more than a malformed count. Duplicate keys keep the last value,
// as a plain JSON reader would.
constexpr base::StrictJsonOptions kLineJson{.max_depth = 1024, .allow_duplicate_keys = true};

// The member `key` of `object` when `object` is a JSON object holding it.
const base::Json* member(const base::Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const base::Json* object_member(const base::Json* object, std::string_view key) {
  const base::Json* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

bool is_string(const base::Json* value) { return value != nullptr && value->is_string(); }

// A trimmed string member of 1 to `max` bytes, else empty.
std::string trimmed_text(const base::Json* value, std::size_t max) {
  if (!is_string(value)) return {};
  std::string_view text = base::trim(value->get_ref<const std::string&>());
  if (text.empty() || text.size() > max) return {};
  return std::string(text);
}

std::uint64_t input_sum(const UsageRecord& record) {
  return saturating_add(saturating_add(record.uncached_input_tokens, record.cached_input_tokens),
                        record.cache_creation_tokens);
}

bool spends_nothing(const UsageRecord& record) { return input_sum(record) == 0 && record.output_tokens == 0; }

void parse_claude(const base::Json& line, std::vector<UsageRecord>& records) {
  const base::Json* type = member(&line, "type");
  if (!is_string(type) || type->get_ref<const std::string&>() != "assistant") return;
  const base::Json* message = object_member(&line, "message");
  const base::Json* tokens = object_member(message, "usage");
  if (tokens == nullptr) return;

  UsageRecord record;
  record.model = trimmed_text(member(message, "model"), kMaxModelBytes);
  if (record.model.empty()) return;
  record.uncached_input_tokens = json_token_count(member(tokens, "input_tokens"));
  record.cached_input_tokens = json_token_count(member(tokens, "cache_read_input_tokens"));
  record.cache_creation_tokens = json_token_count(member(tokens, "cache_creation_input_tokens"));
  record.output_tokens = json_token_count(member(tokens, "output_tokens"));
  if (spends_nothing(record)) return;

  // Claude Code writes one response on several lines (one per content
  // block), each with the same usage: the ids tell the copies apart.
  std::string id = json_short_text(member(message, "id"));
  std::string request = json_short_text(member(&line, "requestId"));
  if (!id.empty() || !request.empty()) record.dedup_key = id + ":" + request;

  auto stamp = json_timestamp_ms(member(&line, "timestamp"));
  if (!stamp) return;
  record.timestamp_ms = *stamp;
  record.session = json_short_text(member(&line, "sessionId"));
  record.provider = "claude";
  records.push_back(std::move(record));
}

void codex_session_meta(const base::Json& line, const base::Json& payload, FileParseState& state) {
  // Only the first one counts: a resumed session appends the meta line of
  // the session it came from.
  if (state.session_meta_seen) return;
  state.session_meta_seen = true;
  const base::Json* id = member(&payload, "id");
  state.session = json_short_text(id != nullptr ? id : member(&payload, "session_id"));

  bool fork = is_string(member(&payload, "forked_from_id"));
  if (!fork) {
    const base::Json* spawn = object_member(object_member(member(&payload, "source"), "subagent"), "thread_spawn");
    fork = is_string(member(spawn, "parent_thread_id"));
  }
  if (!fork) return;
  if (auto stamp = json_timestamp_ms(member(&line, "timestamp"))) {
    state.fork_window_open = true;
    state.fork_timestamp_ms = *stamp;
  }
}

void codex_token_count(const base::Json& line, const base::Json& payload, FileParseState& state,
                       std::vector<UsageRecord>& records) {
  if (state.model.empty()) return;
  auto stamp = json_timestamp_ms(member(&line, "timestamp"));
  if (!stamp) return;
  const base::Json* last = object_member(object_member(&payload, "info"), "last_token_usage");
  if (last == nullptr) return;

  std::uint64_t input = json_token_count(member(last, "input_tokens"));
  std::uint64_t cached = json_token_count(member(last, "cached_input_tokens"));
  std::uint64_t cache_write = json_token_count(member(last, "cache_write_input_tokens"));
  std::uint64_t output = json_token_count(member(last, "output_tokens"));
  std::uint64_t reasoning = json_token_count(member(last, "reasoning_output_tokens"));

  // Codex repeats its last count on every status line until the next
  // response: an unchanged count is the same response again.
  std::string fingerprint = fmt::format("{}:{}:{}:{}:{}", input, cached, cache_write, output, reasoning);
  if (state.fingerprint == fingerprint) return;
  state.fingerprint = std::move(fingerprint);

  // A forked session first replays its parent's history, stamped in one
  // burst; counts that keep arriving within the window are that history.
  if (state.fork_window_open) {
    std::uint64_t gap = *stamp > state.fork_timestamp_ms ? *stamp - state.fork_timestamp_ms : 0;
    if (gap < kForkWindowMs) {
      state.fork_timestamp_ms = *stamp;
      return;
    }
    state.fork_window_open = false;
  }

  UsageRecord record;
  record.cached_input_tokens = cached;
  record.cache_creation_tokens = cache_write;
  std::uint64_t counted = saturating_add(cached, cache_write);
  record.uncached_input_tokens = input > counted ? input - counted : 0;
  record.output_tokens = output;
  record.reasoning_tokens = std::min(reasoning, output);
  if (spends_nothing(record)) return;
  record.provider = "codex";
  record.model = state.model;
  record.session = state.session;
  record.timestamp_ms = *stamp;
  records.push_back(std::move(record));
}

void parse_codex(const base::Json& line, FileParseState& state, std::vector<UsageRecord>& records) {
  const base::Json* payload = object_member(&line, "payload");
  if (payload == nullptr) return;
  const base::Json* type = member(&line, "type");
  std::string_view kind = is_string(type) ? std::string_view(type->get_ref<const std::string&>()) : "";
  if (kind == "session_meta") {
    codex_session_meta(line, *payload, state);
    return;
  }
  if (kind == "turn_context") {
    // A bad context stops counting until the next good one rather than
    // crediting the previous model.
    state.model = trimmed_text(member(payload, "model"), kMaxModelBytes);
    return;
  }
  const base::Json* payload_type = member(payload, "type");
  if (is_string(payload_type) && payload_type->get_ref<const std::string&>() == "token_count") {
    codex_token_count(line, *payload, state, records);
  }
}

bool passes_prefilter(bool claude, std::string_view line) {
  if (claude) return line.find(kClaudeMarker) != std::string_view::npos;
  for (std::string_view marker : kCodexMarkers) {
    if (line.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::uint64_t json_token_count(const base::Json* value) {
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    std::int64_t n = value->get<std::int64_t>();
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
  }
  if (value->is_number_float()) {
    double n = value->get<double>();
    if (!(n > 0)) return 0;
    // 2^64 is the first value outside the range.
    if (n >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(n);
  }
  return 0;
}

std::string json_short_text(const base::Json* value) { return trimmed_text(value, kMaxShortTextBytes); }

std::optional<std::uint64_t> json_timestamp_ms(const base::Json* value) {
  if (!is_string(value)) return std::nullopt;
  auto ms = base::parse_rfc3339_ms(value->get_ref<const std::string&>());
  if (!ms || *ms < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*ms);
}

void parse_session_line(std::string_view provider, std::string_view line, FileParseState& state,
                        std::uint64_t& malformed, std::vector<UsageRecord>& records) {
  bool claude = provider == "claude";
  if (!passes_prefilter(claude, line)) return;
  auto value = base::parse_strict(line, kLineJson);
  if (!value) {
    malformed = saturating_add(malformed, 1);
    return;
  }
  if (!value->is_object()) return;
  if (claude) {
    parse_claude(*value, records);
  } else {
    parse_codex(*value, state, records);
  }
}

}  // namespace models::usage
