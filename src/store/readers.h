#pragma once
// Small readers of whole files, with the sentences the store's writers and
// readers share.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "platform/beneath.h"
#include "platform/readers.h"


namespace store {

// None when the file does not exist; its UTF-8 text; or, for any other
// failure (a file that is not valid UTF-8 included),
// "couldn't read the existing file: {}" with the error text alone.
base::Result<std::optional<std::string>> read_existing_text(const std::filesystem::path& path);
// The same for a place beneath a vault root (a link anywhere on the way, or
// at the end, is an error like any other).
base::Result<std::optional<std::string>> read_existing_text(const platform::files::BeneathPath& place);

// Resolves `rel` with resolve_in_root (its refusals pass through) and reads
// the file as UTF-8 text through the root's handle; an absent file gives
// empty text; any other failure gives "read {}: {}" (the relative path as
// passed, the error).
base::Result<std::string> read_text_in_root(const std::filesystem::path& root, std::string_view rel);

// The trimmed text of folder/name; none when absent, unreadable or blank.
std::optional<std::string> read_trimmed_file(const std::filesystem::path& folder, std::string_view name);

}  // namespace store
