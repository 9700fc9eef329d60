#pragma once
// A strict JSON reader for text that comes from files and peers: it refuses
// duplicate object keys (a reader that keeps either copy silently would let
// two programs see two different documents) and limits nesting depth, so
// hostile input cannot exhaust the stack. The parse itself is iterative.
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"

namespace base {

inline constexpr int kDefaultJsonDepth = 256;

struct StrictJsonOptions {
  int max_depth = kDefaultJsonDepth;
  bool allow_duplicate_keys = false;
};

// Errors read like "duplicate key \"id\" at byte 12", "nesting deeper than 256
// levels at byte 300", or the parser's own sentence ("syntax error while
// parsing value - invalid literal; last read: 'x' at line 1, column 2").
Result<Json> parse_strict(std::string_view text, StrictJsonOptions options = {});
// The same with the failure's kind: ErrorCode::limit for nesting deeper than
// allowed, ErrorCode::invalid for everything else.
[[nodiscard]] Outcome<Json> parse_strict_with_kind(std::string_view text, StrictJsonOptions options = {});
Result<OrderedJson> parse_strict_ordered(std::string_view text, StrictJsonOptions options = {});

// The parser's exception text without nlohmann's "[json.exception.…] " tag.
std::string json_error_text(const std::exception& error);

}  // namespace base
