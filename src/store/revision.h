#pragma once
// Revisions: what a guarded edit quotes to prove it saw the current file.
// "fnv1a64:" and the 16 lower-case hex digits of the FNV-1a 64-bit hash of the
// file's complete bytes as stored (no decoding, no line-ending conversion).
// A revision is never stored; it is computed from the bytes every time.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace store {

// Empty bytes give "fnv1a64:cbf29ce484222325".
std::string revision_of(std::string_view bytes);

// Refuses a blank expected revision ("expectedRevision is required; read the
// item immediately before editing it") and one that differs byte for byte
// from the current bytes' revision ("revision conflict: expected {}, found {};
// the file changed after it was opened"). Only the blank test trims: a correct
// revision with a trailing space is a conflict.
[[nodiscard]] base::Status check_revision(std::string_view expected, std::string_view current_bytes);
// The same with the failure's kind: the blank revision is ErrorCode::invalid,
// the stale one ErrorCode::conflict.
[[nodiscard]] base::Outcome<void> verify_revision(std::string_view expected, std::string_view current_bytes);

}  // namespace store
