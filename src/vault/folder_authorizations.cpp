/*
 * Keeps a map from canonical folder path to the steady-clock time of its grant, behind one lock.
 * authorize and require both resolve the path first, so different spellings of a folder meet in
 * one entry, and both drop expired grants while they hold the lock.
 */
#include "base/sys_error.h"
#include "platform/path_ops.h"
#include "vault/folder_authorizations.h"

#include <fmt/format.h>

#include <system_error>

namespace vault {
namespace {

namespace fs = std::filesystem;

base::Result<fs::path> canonical_selected(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = platform::files::canonical(path, ec);
  if (ec) return base::fail(fmt::format("open selected folder {}: {}", path.string(), base::system_error_text(ec)));
  return canonical;
}

}  // namespace

FolderAuthorizations::FolderAuthorizations(base::Clock& clock)
    : clock_(clock), grants_("folder authorization lock poisoned") {}

void FolderAuthorizations::prune(Grants& grants, base::SteadyTime now) const {
  // A grant is still valid at exactly the lifetime; only older ones go.
  std::erase_if(grants, [&](const auto& entry) { return now - entry.second > kGrantLifetime; });
}

base::Result<fs::path> FolderAuthorizations::authorize(const fs::path& path) {
  auto canonical = canonical_selected(path);
  if (!canonical) return canonical;
  std::error_code ec;
  if (!platform::files::is_directory(*canonical, ec)) return base::fail("the selected path is not a folder");
  auto grants = grants_.lock();
  if (!grants) return base::fail(grants.error());
  // Read once the lock is held, so time spent waiting for it does not shorten the new grant.
  base::SteadyTime now = clock_.steady_now();
  prune(**grants, now);
  (**grants)[*canonical] = now;
  return canonical;
}

base::Result<fs::path> FolderAuthorizations::require(const fs::path& path) {
  auto canonical = canonical_selected(path);
  if (!canonical) return canonical;
  auto grants = grants_.lock();
  if (!grants) return base::fail(grants.error());
  // Expired grants go first, so the lookup below needs to test presence only.
  prune(**grants, clock_.steady_now());
  if (!(*grants)->contains(*canonical)) {
    return base::fail("this operation requires a folder selected in Velkin's native picker");
  }
  return canonical;
}

// The path is used as given, without touching the disk, so a folder deleted since can still be
// revoked. Revoking a path without a grant succeeds too.
base::Status FolderAuthorizations::revoke(const fs::path& canonical) {
  auto grants = grants_.lock();
  if (!grants) return base::fail(grants.error());
  (*grants)->erase(canonical);
  return {};
}

}  // namespace vault
