#include "store/placement.h"

#include <fmt/format.h>

#include "store/atomic_write.h"

namespace corpus {

namespace {
// A bound on the names tried when other programs keep taking them first.
constexpr int kMaxPlacementAttempts = 1000;
}  // namespace

base::Result<std::string> move_to_free_name(
    const std::filesystem::path& root, const std::filesystem::path& from, const std::function<std::string()>& pick,
    const std::function<base::Status(const std::string&)>& before,
    const std::function<std::string(const std::string&, const std::string&)>& rename_error) {
  std::string candidate;
  for (int attempt = 0; attempt < kMaxPlacementAttempts; ++attempt) {
    candidate = pick();
    if (auto ready = before(candidate); !ready) return base::fail(ready.error());
    auto moved = fsutil::rename_noreplace(from, root / candidate);
    if (!moved) return base::fail(rename_error(candidate, moved.error()));
    if (*moved == fsutil::RenameOutcome::renamed) return candidate;
  }
  return base::fail(rename_error(candidate, "File exists (os error 17)"));
}

base::Result<std::string> write_to_free_name(const std::filesystem::path& root, std::string_view bytes,
                                             const std::function<std::string()>& pick,
                                             const std::function<base::Status(const std::string&)>& before) {
  std::string candidate;
  for (int attempt = 0; attempt < kMaxPlacementAttempts; ++attempt) {
    candidate = pick();
    if (auto ready = before(candidate); !ready) return base::fail(ready.error());
    auto written = fsutil::write_atomic_new(root / candidate, bytes, fsutil::kWritePrefix);
    if (!written) return base::fail(written.error());
    if (*written == fsutil::RenameOutcome::renamed) return candidate;
  }
  return base::fail(fmt::format("rename into {}: File exists (os error 17)", (root / candidate).string()));
}

}  // namespace corpus
