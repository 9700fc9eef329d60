#pragma once
// RFC 3339 time stamps in UTC, as written into front matter and files.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using NanoTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "YYYY-MM-DDTHH:MM:SS", then "." and the nanoseconds without trailing zeros
// when they are not zero, then "Z". None when the year is outside 0..9999.
std::optional<std::string> format_rfc3339_utc(NanoTime time);

// Same, from Unix milliseconds.
std::optional<std::string> format_rfc3339_utc_ms(std::int64_t unix_ms);

// "YYYY-MM-DD" of the UTC date.
std::optional<std::string> format_utc_date(NanoTime time);

// An RFC 3339 date-time with any offset ("Z", "z" or ±hh:mm; "T", "t" or a
// space between date and time) as Unix milliseconds; sub-millisecond digits
// are dropped (truncated toward negative infinity). None when malformed or
// when a field is out of range.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// A calendar date "YYYY-MM-DD" (exactly ten characters, a day that exists in
// its month) as the Unix milliseconds of 00:00 UTC.
std::optional<std::int64_t> parse_date_ms(std::string_view text);

}  // namespace base
