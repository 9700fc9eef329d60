/*
 * Keeps a lock-guarded map from canonical path to a count of imports left and the time of the
 * latest offer. Offers add to the count, and consuming takes one away and drops the entry with its
 * last use. Both sides canonicalise the path first, so different spellings of one file meet at the
 * same entry.
 */
#include "base/sys_error.h"
#include "store/import_authorizations.h"

#include <fmt/format.h>

#include <limits>
#include <system_error>

#include "base/unicode.h"
#include "platform/path_ops.h"

namespace store {
namespace fs = std::filesystem;

ImportAuthorizations::ImportAuthorizations(base::Clock& clock)
    : clock_(clock), grants_("import authorization lock poisoned") {}

void ImportAuthorizations::prune(Grants& grants, base::SteadyTime now) {
  // The comparison is strict, so a grant aged exactly 30 seconds still stands.
  std::erase_if(grants, [&](const auto& entry) { return now - entry.second.granted_at > kGrantLifetime; });
}

std::vector<std::string> ImportAuthorizations::authorize_native_drop(const std::vector<fs::path>& paths) {
  std::vector<std::string> granted;
  auto grants = grants_.lock();
  if (!grants) return granted;
  base::SteadyTime now = clock_.steady_now();
  // Pruning has to precede the granting below, or a new offer would refresh the time of an expired
  // entry and revive its leftover uses.
  prune(**grants, now);
  for (const fs::path& offered : paths) {
    std::error_code ec;
    fs::path canonical = platform::files::canonical(offered, ec);
    if (ec) continue;
    if (!platform::files::is_regular_file(canonical, ec)) continue;
    std::string text = canonical.string();
    if (!base::is_valid_utf8(text)) continue;
    // A new entry starts with zero uses, so a file listed twice in one drop gets two imports.
    Grant& grant = (**grants)[canonical];
    grant.granted_at = now;
    if (grant.uses < std::numeric_limits<std::uint64_t>::max()) ++grant.uses;
    granted.push_back(std::move(text));
  }
  return granted;
}

base::Result<fs::path> ImportAuthorizations::consume(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = platform::files::canonical(path, ec);
  if (ec) return base::fail(fmt::format("the dropped file is unavailable: {}", base::system_error_text(ec)));
  auto grants = grants_.lock();
  if (!grants) return base::fail(grants.error());
  prune(**grants, clock_.steady_now());
  auto it = (*grants)->find(canonical);
  if (it == (*grants)->end()) return base::fail("file import requires a fresh native drag-and-drop authorization");
  // With two uses left the count falls to 1 and the entry stays; the next import erases it, so a
  // stored count never reaches 0.
  if (it->second.uses < 2) {
    (*grants)->erase(it);
  } else {
    --it->second.uses;
  }
  return canonical;
}

base::Result<UsedImportGrant> ImportAuthorizations::use(const fs::path& path) {
  auto canonical = consume(path);
  if (!canonical) return base::fail(std::move(canonical.error()));
  return UsedImportGrant(std::move(*canonical));
}

}  // namespace store
