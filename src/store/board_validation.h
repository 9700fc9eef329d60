#pragma once
// The one check every board text passes before it reaches an outside agent
// or is stored: JSON in the shape of an Excalidraw document, within limits of
// size, nesting, value count, string and key length and coordinates, so a
// malformed or hostile board is refused with one sentence.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"

namespace store::board {

inline constexpr std::size_t kMaxBoardBytes = 8'000'000;
inline constexpr std::size_t kMaxElements = 10'000;
inline constexpr std::size_t kMaxEmbeddedFiles = 1'000;
inline constexpr std::uint32_t kMaxDepth = 64;
inline constexpr std::uint64_t kMaxValues = 200'000;
inline constexpr std::size_t kMaxStringChars = 100'000;
inline constexpr std::size_t kMaxKeyChars = 256;
inline constexpr double kMaxCoordinate = 10'000'000.0;

// Where a value sits, for the exemption of embedded image data.
enum class Position { Root, Files, FileEntry, Other };

// Parses and checks a board text; answers the parsed document or the first
// rule broken.
base::Result<base::Json> validate_board_json(std::string_view text);

// Checks one value and everything below it. `depth` is the value's nesting
// level (the root is 0), `counter` counts every value visited in the whole
// pass. Recursion stops at depth 65, so the stack stays bounded whatever the
// value holds.
base::Status validate_value(const base::Json& value, std::uint32_t depth, std::uint64_t& counter, Position position);

}  // namespace store::board
