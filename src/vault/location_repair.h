#pragma once
// The start-up pass that follows contract vaults which were moved or renamed
// while the application was not running: every remembered bookmark is
// resolved, and where the folder it leads to carries the same contract id,
// corpus.json and vault-locations.json are rewritten to the new place. Then
// the vault and every connected vault get a remembered location. It runs
// before any vault root is opened, takes no lock, and never stops start-up:
// problems are lines on the diagnostics stream.
#include <functional>
#include <iosfwd>
#include <string_view>

#include "base/result.h"
#include "platform/bookmark.h"
#include "vault/registry_file.h"
#include "vault/registry_records.h"

namespace vault::location {

// Turns a stored bookmark into the folder it leads to now.
using BookmarkResolver = std::function<base::Result<platform::ResolvedBookmark>(std::string_view bookmark)>;

// platform::follow_bookmark.
BookmarkResolver default_bookmark_resolver();

void repair_moved_locations(const vault::AppFolders& folders, std::ostream& diagnostics,
                            const BookmarkResolver& resolve = default_bookmark_resolver());
void repair_moved_locations();

// After the vault path became `vault_path`: drops connected vaults at that
// path and later duplicates (same contract id, else same id; or same path),
// and moves activeBrainId to the first remaining one when its vault was
// dropped (absent when none remains).
void normalize_connected_vaults(vault::CorpusConfig& config);

}  // namespace vault::location
