#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding) for file
// contents that travel inside JSON.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

std::string base64_encode(std::string_view bytes);

// Strict decoding: the length must be a multiple of four, "=" may only pad
// the last group (at most two), and the bits that padding leaves over must be
// zero, so every byte string has exactly one accepted text. The empty text is
// the empty byte string. No white space or line break is accepted anywhere.
// Nothing when the text breaks a rule.
std::optional<std::string> base64_decode(std::string_view text);

// The same, failing with what is wrong, for callers that put it in their own
// sentence: "Invalid input length: {}", "Invalid symbol {}, offset {}." (the
// byte's value in decimal), "Invalid padding", or "Invalid last symbol {},
// offset {}." (a last symbol whose left-over bits are not zero).
base::Result<std::string> base64_decode_or_reason(std::string_view text);

}  // namespace base
