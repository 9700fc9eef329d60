#pragma once
// Following a folder bookmark to where its folder went. A bookmark remembers
// the folder's path and its device and inode; Linux cannot look a folder up
// by inode, so a folder that is no longer at its path is searched for near
// it: among the entries of its old parent folder (renamed in place), then two
// levels below its old grandparent (moved into a sibling folder). Links are
// not followed during the search, and the search visits a bounded number of
// folders.
#include <string_view>

#include "base/result.h"
#include "platform/bookmark.h"

namespace platform {

// Resolves like resolve_bookmark while the remembered folder is still at its
// path. Otherwise the folder found near its path is answered, marked stale so
// the caller makes a fresh bookmark; when it is not found, the folder now at
// the path (stale), or resolve_bookmark's failure.
base::Result<ResolvedBookmark> follow_bookmark(std::string_view bookmark);

}  // namespace platform
