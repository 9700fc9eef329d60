#pragma once
// What the agent programs' machine-readable answers mean: Claude Code's JSON
// result (one object, or JSON lines of which the last result counts) and
// Codex's JSON event lines. Both parsers answer the final answer text or the
// sentence that explains why there is none.
#include <string>
#include <string_view>

#include "base/result.h"

namespace agents {

inline constexpr std::string_view kClaudeNoResult = "claude returned no parsable result";
inline constexpr std::string_view kClaudeError = "claude returned an error";
inline constexpr std::string_view kCodexNoMessage = "codex returned no assistant message";
inline constexpr std::string_view kCodexTurnFailed = "codex turn failed";
inline constexpr std::string_view kCodexError = "codex error";

// Claude Code's output in its JSON output format. The whole output (trimmed)
// is tried as one object first, then each line from the last to the first.
// An object counts when its "result" is a string: trimmed, it is the answer,
// or — when "is_error" is true — the failure (kClaudeError when empty).
// Nothing found: kClaudeNoResult.
base::Result<std::string> parse_claude_output(std::string_view output);

// Codex's JSON event lines, first to last: "item.completed" with an
// "agent_message" item sets the latest answer; "turn.failed" fails at once
// with "/error/message" (else kCodexTurnFailed); "error" fails at once with
// "message" (else kCodexError); other lines are skipped. The latest answer,
// trimmed, when non-empty; else kCodexNoMessage.
base::Result<std::string> parse_codex_output(std::string_view output);

// The sentence extended with the end of a failed program's error output: its
// last three lines (unfiltered, a final line end making no empty line) joined
// with " · " and cut to 480 characters, after " — ". Unchanged when that tail
// is empty or the sentence already holds it.
std::string with_stderr_tail(std::string_view sentence, std::string_view stderr_text);

}  // namespace agents
