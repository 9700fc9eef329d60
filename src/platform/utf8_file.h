#pragma once
// Reading a file beneath a vault root that is expected to be text. The file
// is read block by block and checked as it arrives: at the first byte that
// cannot belong to valid UTF-8 the read stops, so asking whether a large
// image or video is a readable note costs one block, not the whole file.
#include <expected>
#include <string>
#include <system_error>

#include "platform/beneath.h"

namespace platform::files {

// The file's whole text, opened as open_regular does; a file that is not
// valid UTF-8 fails with std::errc::illegal_byte_sequence, any other failure
// with the system's error.
std::expected<std::string, std::error_code> read_utf8_text(const BeneathPath& file);

}  // namespace platform::files
