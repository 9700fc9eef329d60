#pragma once
// Files the user dropped on a window or pasted from the file manager, which
// the web front end may then import. Each offer of a file allows one import
// within 30 seconds of that file's latest offer; further offers add imports
// and restart the 30 seconds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "base/result.h"

namespace store {

// One import of a file, used up from its grant: only
// ImportAuthorizations::use makes one, so whoever holds it may copy that
// file in once.
class UsedImportGrant {
 public:
  // The granted file's canonical path.
  const std::filesystem::path& path() const { return path_; }

 private:
  friend class ImportAuthorizations;
  explicit UsedImportGrant(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

class ImportAuthorizations {
 public:
  static constexpr std::chrono::seconds kGrantLifetime{30};

  explicit ImportAuthorizations(base::Clock& clock = base::real_clock());

  // Grants the offered paths that name existing regular files (links
  // followed) with valid UTF-8 canonical paths; answers those canonical paths
  // in the offered order. Others are left out silently; a poisoned lock
  // grants nothing.
  std::vector<std::string> authorize_native_drop(const std::vector<std::filesystem::path>& paths);

  // Uses one import of the file's grant; answers its canonical path.
  // Failures, in this order: "the dropped file is unavailable: {}" (the
  // path cannot be made canonical), "import authorization lock poisoned",
  // "file import requires a fresh native drag-and-drop authorization".
  base::Result<std::filesystem::path> consume(const std::filesystem::path& path);
  // The same, answering the used import itself.
  base::Result<UsedImportGrant> use(const std::filesystem::path& path);

 private:
  struct Grant {
    base::SteadyTime granted_at;
    std::uint64_t uses = 0;
  };
  using Grants = std::map<std::filesystem::path, Grant>;
  static void prune(Grants& grants, base::SteadyTime now);

  base::Clock& clock_;
  base::PoisonMutex<Grants> grants_;
};

}  // namespace store
