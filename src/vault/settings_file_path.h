#pragma once
// Where the front end's "settings" and "viewstate" files live while the
// application runs in demo mode: the demo vault is shown, but these two
// stay with the user's own vault.
#include <filesystem>
#include <optional>
#include <string_view>

#include "vault/registry_file.h"

namespace vault {

// In demo mode (the file "demo.on" in the configuration folder), the .velkin
// folder of the user's own vault, as recorded in corpus.json (or its backup
// corpus.json.bak). None outside demo mode, for other names, or when the
// registry file cannot be read: the active vault's own file is used then.
std::optional<std::filesystem::path> settings_file_path(const AppFolders& folders, std::string_view name);
std::optional<std::filesystem::path> settings_file_path(std::string_view name);

}  // namespace vault
