#pragma once
// Which files on disk the pages may load through the asset protocol
// ("asset://localhost/<percent-encoded absolute path>"): the files of the
// opened vaults and nothing else. The start-up work allows every opened vault
// root; disconnecting or forgetting a vault forbids its root again. Before
// any vault opens, nothing is reachable.
//
// A request is decided on its canonical path (every symbolic link resolved),
// so a link inside a vault that points outside every vault is refused, and a
// link that leads into a vault is served like the file it names. The file is
// then opened beneath the root that allowed it (platform/beneath.h), refusing
// any link on the way, so a folder swapped for a link after the check cannot
// carry the read outside that root.
//
// Roots are kept in canonical form. The root nearest to the path (the longest
// one containing it) decides: a vault forbidden inside an allowed folder
// stays forbidden, a vault allowed inside a forbidden folder is readable.
// allow and forbid of the same root replace each other, so a vault forgotten
// and later opened again is readable again.
//
// Thread-safe: requests are served on the desktop's threads while start-up
// and the vault commands change the scope.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/beneath.h"

namespace shell {

class AssetScope {
 public:
  // `root` is canonicalised again (a root reached through a link is kept as
  // its target); a relative path is ignored.
  void allow(const std::filesystem::path& canonical_root);
  void forbid(const std::filesystem::path& canonical_root);

  // Whether a canonical path lies in scope (no file access).
  bool allows(const std::filesystem::path& canonical_path) const;

  struct OpenFile {
    platform::files::UniqueFd fd;
    std::uint64_t size = 0;
  };

  // Opens a requested file for reading, refusing anything out of scope.
  // Errors: "blocked: asset path must be absolute without \".\" or \"..\": {}",
  // "read {}: {}" (resolving or opening failed: missing, not a regular file,
  // a link on the way), "blocked: {} is outside every opened vault".
  base::Result<OpenFile> open(const std::filesystem::path& requested) const;

  // The file's complete bytes, opened as by `open`.
  base::Result<std::string> read(const std::filesystem::path& requested) const;

 private:
  // The root deciding for `canonical`, if any, and whether it allows.
  std::optional<std::pair<std::string, bool>> deciding_root(const std::string& canonical) const;

  mutable std::shared_mutex mutex_;
  std::map<std::string, bool> roots_;  // canonical root -> allowed
};

// The absolute path an asset-protocol address names:
// "asset://localhost/" followed by the percent-encoded path (as
// encodeURIComponent writes it; a raw "/" is also accepted), query and
// fragment ignored. None for any other scheme or host, a malformed or NUL
// escape, a relative path, or an empty, "." or ".." component.
std::optional<std::filesystem::path> asset_path_from_uri(std::string_view uri);

}  // namespace shell
