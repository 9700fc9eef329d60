/*
 * Resolves a demo-mode settings name to a file in the vault that the registry records, giving none
 * at the first condition that fails.
 */
#include "vault/settings_file_path.h"

#include "store/settings_files.h"
#include "vault/active_vault.h"

namespace vault {
namespace fs = std::filesystem;

std::optional<fs::path> settings_file_path(const AppFolders& folders, std::string_view name) {
  if (!demo_mode_enabled(folders) || (name != "settings" && name != "viewstate")) return std::nullopt;
  auto registry = config_path(folders);
  if (!registry) return std::nullopt;
  auto config = read_config_with_backup(*registry);
  if (!config) return std::nullopt;
  // Dereferenced below without a check, which relies on settings_file_name knowing both names
  // admitted above.
  auto file = store::settings_file_name(name);
  return fs::path(config->corpus.abs_path) / ".velkin" / *file;
}

std::optional<fs::path> settings_file_path(std::string_view name) {
  return settings_file_path(current_app_folders(), name);
}

}  // namespace vault
