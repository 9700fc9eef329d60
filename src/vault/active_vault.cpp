#include "vault/active_vault.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "store/readers.h"
#include "vault/registry_file_paths.h"
#include "vault/vault_marker.h"

namespace corpus {
namespace fs = std::filesystem;
namespace {

// A plain whole-file write that replaces what is there.
bool write_plain(const fs::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return ::close(fd) == 0;
}

std::optional<fs::path> demo_base_folder(const AppFolders& folders) {
  if (auto path = config_path(folders)) {
    if (auto config = read_config_with_backup(*path)) {
      if (auto parent = parent_folder(config->corpus.abs_path)) return parent;
    }
  }
  return folders.home;
}

bool demo_vault_is_current(const fs::path& vault) {
  auto version = fsutil::read_file_bytes(vault / ".velkin" / "demo-seed-version");
  return version && *version == kDemoSeedVersion && inspect_vault::is_tavrin_vault(vault);
}

}  // namespace

fs::path default_vault_path(const AppFolders& folders) {
  fs::path home = folders.home.value_or(fs::path("."));
  return home / "Documents" / "velkin";
}

fs::path default_vault_path() { return default_vault_path(current_app_folders()); }

std::optional<fs::path> demo_marker_path(const AppFolders& folders) {
  if (!folders.config) return std::nullopt;
  return *folders.config / kDemoMarkerFile;
}

bool demo_mode_enabled(const AppFolders& folders) {
  auto marker = demo_marker_path(folders);
  std::error_code ec;
  return marker && fs::exists(*marker, ec);
}

bool demo_mode_enabled() { return demo_mode_enabled(current_app_folders()); }

std::optional<fs::path> seed_demo_vault(const AppFolders& folders) {
  auto base = demo_base_folder(folders);
  if (!base) return std::nullopt;
  fs::path vault = *base / kDemoVaultFolder;
  if (demo_vault_is_current(vault)) return vault;

  for (const DemoFile& file : demo_vault_files()) {
    fs::path target = vault / file.path;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec || !write_plain(target, file.text)) break;
  }
  std::error_code ec;
  fs::create_directories(vault / ".velkin", ec);
  write_plain(vault / ".velkin" / "demo-seed-version", kDemoSeedVersion);
  return vault;
}

fs::path configured_root_path(const AppFolders& folders) {
  if (demo_mode_enabled(folders)) {
    if (auto demo = seed_demo_vault(folders)) return *demo;
  }
  if (auto path = config_path(folders)) {
    if (auto config = read_config_with_backup(*path)) {
      std::error_code ec;
      if (fs::exists(config->corpus.abs_path, ec)) return config->corpus.abs_path;
    }
  }
  return default_vault_path(folders);
}

fs::path configured_root_path() { return configured_root_path(current_app_folders()); }

}  // namespace corpus
