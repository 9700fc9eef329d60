#pragma once
// Which folder to open as the vault before (or without) opening it: the
// prepared demo vault while demo mode is on, else the vault recorded in the
// registry when it exists, else the default vault folder ~/Documents/velkin.
// Demo mode is the existence of "demo.on" in the configuration folder; the
// demo vault "tavrin-demo" sits beside the user's vault and is seeded again
// whenever its version marker or contract marker is missing or outdated.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "vault/registry_file.h"

namespace vault {

inline constexpr std::string_view kDemoMarkerFile = "demo.on";
inline constexpr std::string_view kDemoVaultFolder = "tavrin-demo";
inline constexpr std::string_view kDemoSeedVersion = "3";

// <home>/Documents/velkin, or ./Documents/velkin without a home folder. The
// folder is not created.
std::filesystem::path default_vault_path(const AppFolders& folders);
std::filesystem::path default_vault_path();

// <config>/demo.on; none without a configuration folder.
std::optional<std::filesystem::path> demo_marker_path(const AppFolders& folders);

// Something (a file or even a folder) exists at the marker path.
bool demo_mode_enabled(const AppFolders& folders);
bool demo_mode_enabled();

// The demo vault, seeded when needed; none when no base folder can be found
// or when a "tavrin-demo" folder is there with content that no earlier seed
// made (the user's own folder is never written over). Seeding failures end
// seeding silently. Every file is written atomically through the owner of its
// format, under its lock file, so a seed cut short leaves no torn file; the
// second form makes those writes through `fs`.
std::optional<std::filesystem::path> seed_demo_vault(const AppFolders& folders);
std::optional<std::filesystem::path> seed_demo_vault(const AppFolders& folders, platform::files::FileSystem& fs);

// The folder to open as the vault; never fails (the path may not exist yet).
std::filesystem::path configured_root_path(const AppFolders& folders);
std::filesystem::path configured_root_path();

// The demo vault's seed files in writing order (vault-relative path, text).
struct DemoFile {
  std::string_view path;
  std::string_view text;
};
const std::vector<DemoFile>& demo_vault_files();

}  // namespace vault
