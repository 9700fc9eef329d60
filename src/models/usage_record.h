#pragma once
// One line of an agent program's session log turned into at most one usage
// record: which model answered, in which session, when, and how many tokens
// of each kind it spent.
//
// Claude Code writes one self-contained line per response. Codex spreads a
// response over several lines of one file (the session, the current model,
// the token counts), so the parser carries a small per-file state from line
// to line; the scanner keeps that state with the file's records so that a
// grown file is read on from where it stopped (usage_scanner.h).
//
// A line is tested for its provider's marker on the raw bytes before any JSON
// is parsed, so tool output and user messages cost one substring search. A
// marked line that is not valid JSON counts as malformed; every other unusable
// line is ignored without a count. Nothing here fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace models::usage {

inline constexpr std::size_t kMaxModelBytes = 160;
inline constexpr std::size_t kMaxShortTextBytes = 256;
// Token-count lines this close behind the last one of a forked session's
// replayed history are still history.
inline constexpr std::uint64_t kForkWindowMs = 1000;

struct UsageRecord {
  std::string model;    // 1 to 160 bytes
  std::string session;  // empty when the log names none
  // Claude Code only: message id, ":" and request id.
  std::optional<std::string> dedup_key;
  std::string_view provider;  // "claude" or "codex" (static text)
  std::uint64_t timestamp_ms = 0;
  std::uint64_t uncached_input_tokens = 0;
  std::uint64_t cached_input_tokens = 0;
  std::uint64_t cache_creation_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t reasoning_tokens = 0;  // never more than output_tokens

  bool operator==(const UsageRecord&) const = default;
};

// What a Codex file has said so far; a file read from its start begins with
// the default value.
struct FileParseState {
  std::string model;    // of the latest turn_context line
  std::string session;  // of the file's first session_meta line
  std::optional<std::string> fingerprint;  // of the last token count tested for repeats
  std::uint64_t fork_timestamp_ms = 0;     // where replayed history currently ends
  bool session_meta_seen = false;
  bool fork_window_open = false;

  bool operator==(const FileParseState&) const = default;
};

// Reads one line (without its line end). "claude" selects Claude Code's
// rules, any other provider Codex's. May change `state`, add 1 to
// `malformed` (saturating) and append one record to `records`.
void parse_session_line(std::string_view provider, std::string_view line, FileParseState& state,
                        std::uint64_t& malformed, std::vector<UsageRecord>& records);

// A token count: a non-negative integer as it is, a positive fraction
// truncated (the maximum beyond the 64-bit range); 0 for anything else,
// a missing value (null pointer) and numbers written as text included.
std::uint64_t json_token_count(const base::Json* value);

// A JSON string with Unicode white space trimmed from both ends when 1 to 256
// bytes remain; otherwise the empty text.
std::string json_short_text(const base::Json* value);

// An RFC 3339 date-time with an offset as UTC milliseconds; none for anything
// else and for times before 1970.
std::optional<std::uint64_t> json_timestamp_ms(const base::Json* value);

// a + b, held at the maximum instead of wrapping.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a + b < a ? UINT64_MAX : a + b;
}

}  // namespace models::usage
