#include "base/sys_error.h"
#include "platform/path_ops.h"
#include "vault/privileged_root.h"

#include <fmt/format.h>

#include <system_error>

#include "platform/app_dirs.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

// Components of a lexically normal path without the empty one a trailing
// separator leaves behind.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path.lexically_normal()) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool overlaps(const fs::path& folder, const fs::path& entry) {
  return path_is_within(folder, entry) || path_is_within(entry, folder);
}

}  // namespace

bool path_is_within(const fs::path& inner, const fs::path& outer) {
  std::vector<fs::path> in = components(inner);
  std::vector<fs::path> out = components(outer);
  if (out.size() > in.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (in[i] != out[i]) return false;
  }
  return true;
}

PrivilegedPlaces current_privileged_places() {
  PrivilegedPlaces places;
  if (auto home = platform::home_dir()) places.home = *home;
  if (auto config = platform::app_config_dir()) places.config_dir = *config;
  return places;
}

std::vector<fs::path> protected_folders(const std::optional<fs::path>& canonical_home,
                                        const std::optional<fs::path>& config_dir) {
  static constexpr const char* kHomeEntries[] = {
      ".tavrin", ".codex", ".claude", ".ssh", ".gnupg", ".aws", ".config", ".orlet-secrets",
      "Library/Keychains",
      // Where Linux desktops keep credentials: keyrings, the NSS database,
      // and browser profiles with saved passwords and cookies.
      ".local/share/keyrings", ".pki", ".mozilla", ".config/chromium",
  };
  std::vector<fs::path> entries;
  if (canonical_home) {
    for (const char* rel : kHomeEntries) entries.push_back(*canonical_home / rel);
  }
  // The data folder and the configuration folder are one folder here.
  if (config_dir) entries.push_back(*config_dir);
  return entries;
}

base::Status reject_privileged_root(const fs::path& folder, const PrivilegedPlaces& places) {
  std::error_code ec;
  fs::path canonical = platform::files::canonical(folder, ec);
  if (ec) return base::fail(fmt::format("canonicalize selected folder: {}", base::system_error_text(ec)));

  std::optional<fs::path> home;
  if (places.home) {
    home = platform::files::canonical(*places.home, ec);
    if (ec) return base::fail(fmt::format("canonicalize home: {}", base::system_error_text(ec)));
    // The home folder and its ancestors hold every private folder below.
    if (path_is_within(*home, canonical)) return base::fail(kPrivilegedRootRefusal);
  }

  for (const fs::path& entry : protected_folders(home, places.config_dir)) {
    if (overlaps(canonical, entry)) return base::fail(kPrivilegedRootRefusal);
    // A protected folder that is itself a link (~/.ssh -> /secure/ssh) is
    // protected at its target as well, since the folder was resolved.
    fs::path resolved = platform::files::canonical(entry, ec);
    if (!ec && resolved != entry && overlaps(canonical, resolved)) return base::fail(kPrivilegedRootRefusal);
  }
  return {};
}

base::Status reject_privileged_destination(const fs::path& file, const PrivilegedPlaces& places) {
  std::error_code ec;
  fs::path folder = platform::files::canonical(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
  if (ec) return base::fail(fmt::format("canonicalize chosen folder: {}", base::system_error_text(ec)));
  std::optional<fs::path> home;
  if (places.home) {
    home = platform::files::canonical(*places.home, ec);
    if (ec) return base::fail(fmt::format("canonicalize home: {}", base::system_error_text(ec)));
  }
  for (const fs::path& entry : protected_folders(home, places.config_dir)) {
    if (path_is_within(folder, entry)) return base::fail(kPrivilegedDestinationRefusal);
    fs::path resolved = platform::files::canonical(entry, ec);
    if (!ec && resolved != entry && path_is_within(folder, resolved)) return base::fail(kPrivilegedDestinationRefusal);
  }
  return {};
}

base::Status reject_privileged_root(const fs::path& folder) {
  return reject_privileged_root(folder, current_privileged_places());
}

}  // namespace vault
