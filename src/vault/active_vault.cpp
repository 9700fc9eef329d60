#include "vault/active_vault.h"

#include <system_error>

#include "base/clock.h"
#include "platform/atomic_write.h"
#include "platform/beneath.h"
#include "platform/link_status.h"
#include "platform/path_ops.h"
#include "store/main_views.h"
#include "store/note_files.h"
#include "store/readers.h"
#include "vault/registry_file_paths.h"
#include "vault/vault_marker.h"

namespace vault {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSeedVersionRel = ".velkin/demo-seed-version";
constexpr std::string_view kMainRel = ".velkin/main.json";

// One seed file written through the owner of its format: the contract
// marker, the Main file, or a note. Each write is atomic under the file's
// lock, so a seed cut short leaves every file whole, old or new.
bool write_seed_file(const platform::files::RootDir& dir, std::string_view rel, std::string_view text,
                     platform::files::FileSystem& fs) {
  if (rel == "tavrin.json") return vault::inspect::write_tavrin_marker(dir, text, base::real_clock(), fs).has_value();
  if (rel == kMainRel) return store::write_main_file(dir, text, base::real_clock(), fs).has_value();
  return store::write_note_file(dir, rel, text, base::real_clock(), fs).has_value();
}

// The demo vault's folder held open; none when it cannot be opened.
std::optional<platform::files::RootDir> open_vault(const fs::path& vault) {
  std::error_code ec;
  fs::path absolute = platform::files::absolute(vault, ec);
  if (ec) return std::nullopt;
  auto dir = platform::files::RootDir::open(absolute);
  if (!dir) return std::nullopt;
  return std::move(*dir);
}

std::optional<fs::path> demo_base_folder(const AppFolders& folders) {
  if (auto path = config_path(folders)) {
    if (auto config = read_config_with_backup(*path)) {
      if (auto parent = parent_folder(config->corpus.abs_path)) return parent;
    }
  }
  return folders.home;
}

// Missing, empty, or seeded before (it carries the seed's version file).
bool folder_is_free_for_demo(const fs::path& vault) {
  std::error_code ec;
  if (!platform::files::exists_no_follow(vault, ec)) return true;
  if (platform::files::is_folder_no_follow(vault, ec) && platform::files::is_empty(vault, ec) && !ec) return true;
  return platform::files::exists_no_follow(vault / kSeedVersionRel, ec);
}

bool demo_vault_is_current(const fs::path& vault) {
  auto dir = open_vault(vault);
  if (!dir) return false;
  auto version = platform::files::read_file_bytes(*platform::files::BeneathPath::from_relative(*dir, kSeedVersionRel));
  return version && *version == kDemoSeedVersion && vault::inspect::is_tavrin_vault(vault);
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
  return marker && platform::files::exists(*marker, ec);
}

bool demo_mode_enabled() { return demo_mode_enabled(current_app_folders()); }

std::optional<fs::path> seed_demo_vault(const AppFolders& folders) {
  return seed_demo_vault(folders, platform::files::real_file_system());
}

std::optional<fs::path> seed_demo_vault(const AppFolders& folders, platform::files::FileSystem& fs) {
  auto base = demo_base_folder(folders);
  if (!base) return std::nullopt;
  fs::path vault = *base / kDemoVaultFolder;
  if (demo_vault_is_current(vault)) return vault;
  // A folder of that name that no earlier seed made is the user's own: the
  // seed files would replace its notes, so demo mode goes without it.
  if (!folder_is_free_for_demo(vault)) return std::nullopt;

  // The vault folder itself is made by its path; everything in it is made
  // from its handle.
  std::error_code ec;
  platform::files::create_directories(vault, ec);
  auto dir = open_vault(vault);
  if (!dir) return vault;
  for (const DemoFile& file : demo_vault_files()) {
    auto target = platform::files::BeneathPath::from_relative(*dir, file.path);
    if (!target || !platform::files::create_folders(target->parent()) ||
        !write_seed_file(*dir, file.path, file.text, fs)) {
      break;
    }
  }
  auto version = *platform::files::BeneathPath::from_relative(*dir, kSeedVersionRel);
  if (platform::files::create_folders(version.parent())) {
    (void)platform::files::write_atomic(version, kDemoSeedVersion, platform::files::kWritePrefix, fs);
  }
  return vault;
}

fs::path configured_root_path(const AppFolders& folders) {
  if (demo_mode_enabled(folders)) {
    if (auto demo = seed_demo_vault(folders)) return *demo;
  }
  if (auto path = config_path(folders)) {
    if (auto config = read_config_with_backup(*path)) {
      std::error_code ec;
      if (platform::files::exists(config->corpus.abs_path, ec)) return config->corpus.abs_path;
    }
  }
  return default_vault_path(folders);
}

fs::path configured_root_path() { return configured_root_path(current_app_folders()); }

}  // namespace vault
