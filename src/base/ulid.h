#pragma once
// ULIDs: 48 bits of Unix milliseconds and 80 random bits, written as 26
// characters of Crockford base-32. Note ids are ULIDs.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace base {

std::string new_ulid(Clock& clock = real_clock());

// Encodes a given time and randomness (for tests and reproducible ids).
std::string encode_ulid(std::uint64_t unix_ms, const unsigned char (&random)[10]);

// True for 26 characters of Crockford base-32 whose first is 0-7.
bool is_ulid(std::string_view text);

}  // namespace base
