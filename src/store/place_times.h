#pragma once
// A vault file's times, found through the vault root's handle.
#include <cstdint>
#include <utility>

#include "base/clock.h"
#include "platform/beneath.h"

namespace corpus {

// As file_modified_ms (stamps.h) for a place beneath a vault root: nothing on
// the way may be a symbolic link, and a link at the end is not followed.
// (created, modified) in Unix milliseconds; each is now when the place cannot
// be inspected or the time lies before 1970.
std::pair<std::int64_t, std::int64_t> place_modified_ms(const fsutil::BeneathPath& place,
                                                        base::Clock& clock = base::real_clock());

}  // namespace corpus
