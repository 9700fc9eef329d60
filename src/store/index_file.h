#pragma once
// The note index cache, .velkin/index.json: which note id lives at which
// vault-relative path. It keeps ids of notes without an id in their front
// matter stable across restarts, and is shared with other programs working on
// the same vault (velkin-helper). Only an aid: a lost or damaged file means
// ids fall back to the front matter or to fresh ULIDs.
//
//   {
//     "version": 1,
//     "notes": {
//       "01J…": "wiki/plan.md"
//     }
//   }
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"

namespace store {

// Note id -> vault-relative path ("/" separators).
using NoteIndex = std::unordered_map<std::string, std::string>;

inline constexpr std::string_view kIndexCacheRel = ".velkin/index.json";

// Accepts an object with both "version" (unsigned 32-bit) and "notes" (an
// object of strings), other keys ignored, or the array [version, notes].
// A duplicate or missing key, another shape, or anything but white space
// after the value is refused.
base::Result<NoteIndex> parse_index_file(std::string_view text);

// The XXH3 of an index file's bytes, never 0 (0 stands for unknown): a
// persisted walk records the bytes it was left in line with.
std::uint64_t index_file_hash(std::string_view bytes);

// Pretty JSON, two-space indentation, "version" 1 then "notes", no line feed
// after the closing brace; the members of "notes" in no particular order.
std::string render_index_file(const NoteIndex& notes);

}  // namespace store
