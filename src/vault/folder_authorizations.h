#pragma once
// Folders the user picked shortly before, in the native folder picker or the
// in-app Home browser. A path text from the web front end is not trusted on
// its own: operations that turn a folder into a vault require a live grant.
// A grant lasts 300 seconds on the monotonic clock and is not used up by a
// check.
#include <chrono>
#include <filesystem>
#include <map>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "base/result.h"

namespace vault {

class FolderAuthorizations {
 public:
  static constexpr std::chrono::seconds kGrantLifetime{300};

  explicit FolderAuthorizations(base::Clock& clock = base::real_clock());

  // Records (or renews) a grant for the folder; answers its canonical path.
  base::Result<std::filesystem::path> authorize(const std::filesystem::path& path);

  // Answers the canonical path when the folder holds a live grant.
  base::Result<std::filesystem::path> require(const std::filesystem::path& path);

  // Withdraws the grant of a canonical path (one authorize answered) at
  // once, for a pick refused after it was granted; nothing else changes.
  // Error: "folder authorization lock poisoned".
  base::Status revoke(const std::filesystem::path& canonical);

 private:
  using Grants = std::map<std::filesystem::path, base::SteadyTime>;
  void prune(Grants& grants, base::SteadyTime now) const;

  base::Clock& clock_;
  base::PoisonMutex<Grants> grants_;
};

}  // namespace vault
