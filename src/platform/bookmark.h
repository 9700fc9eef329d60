#pragma once
// Folder bookmarks: a remembered reference to a folder that tells whether the
// folder at the remembered path is still the same one. The bookmark is the
// padded standard Base64 of a small JSON record {"path", "dev", "ino"}; it
// resolves to its path while that path exists, and is stale when the folder
// there is no longer the remembered inode (replaced, or moved away and another
// put in its place).
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace platform {

struct ResolvedBookmark {
  std::filesystem::path path;
  // The path now names another file-system object than when the bookmark was
  // made; callers should make a fresh bookmark when they still want it.
  bool is_stale = false;
};

// Base64 text of the bookmark of `folder` (made absolute, not resolved
// further). Fails with "create a vault bookmark: {}" when the folder cannot be
// examined or its path is not valid UTF-8.
base::Result<std::string> create_bookmark(const std::filesystem::path& folder);

// Fails with "decode a vault bookmark: {}" (ErrorCode::invalid) for text that
// is not such a bookmark, and "resolve a vault bookmark {}: {}" when nothing
// exists at the remembered path any more.
[[nodiscard]] base::Outcome<ResolvedBookmark> resolve_bookmark(std::string_view bookmark);

}  // namespace platform
