#pragma once
// Time stamps as notes carry them: RFC 3339 in UTC with a trailing "Z"
// ("2024-05-01T10:00:00Z", nanoseconds added without trailing zeros when not
// zero), or a bare UTC date "YYYY-MM-DD" for contract-vault updates.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "platform/beneath.h"

struct statx;

namespace store {

// Now as a stamp; empty text if the time cannot be formatted.
std::string now_stamp(base::Clock& clock = base::real_clock());

// A Unix millisecond time as a stamp; a time the stamp form cannot hold
// (outside the years 0 to 9999) is replaced by now.
std::string stamp_from_ms(std::int64_t unix_ms, base::Clock& clock = base::real_clock());

// Today's UTC date, "YYYY-MM-DD".
std::string date_stamp(base::Clock& clock = base::real_clock());

// Now in Unix milliseconds.
std::int64_t now_ms(base::Clock& clock = base::real_clock());

// An RFC 3339 date-time with any offset as Unix milliseconds (sub-millisecond
// digits dropped); else the trimmed text as a calendar date "YYYY-MM-DD" at
// 00:00 UTC; else none.
std::optional<std::int64_t> parse_stamp_ms(std::string_view text);

// (created, modified) of a file in Unix milliseconds. Created is the birth
// time, or the modification time when the file system records none. Each is
// now when the file cannot be inspected or the time lies before 1970.
std::pair<std::int64_t, std::int64_t> file_modified_ms(const std::filesystem::path& path,
                                                       base::Clock& clock = base::real_clock());
// The same for a place beneath a vault root, found from the root's handle; a
// link at the end is not followed.
std::pair<std::int64_t, std::int64_t> file_modified_ms(const platform::files::BeneathPath& place,
                                                       base::Clock& clock = base::real_clock());
// The same from a statx(2) record asked for STATX_MTIME | STATX_BTIME; none
// stands for a file that could not be inspected.
std::pair<std::int64_t, std::int64_t> file_modified_ms(const struct statx* info,
                                                       base::Clock& clock = base::real_clock());

}  // namespace store
