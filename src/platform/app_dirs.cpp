/*
 * Resolves per-user folders from environment variables, falling back to a path below the home
 * folder where a default exists. app_config_dir builds on user_folder, which calls home_dir only
 * when the variable gives no absolute path, so a bad HOME matters only then.
 */
#include "platform/app_dirs.h"

#include <glib.h>

namespace platform {

namespace {

struct FolderRule {
  const char* variable;
  const char* below_home;  // none: no default
};

FolderRule rule_of(UserFolder which) {
  switch (which) {
    case UserFolder::config: return {"XDG_CONFIG_HOME", ".config"};
    case UserFolder::data: return {"XDG_DATA_HOME", ".local/share"};
    case UserFolder::cache: return {"XDG_CACHE_HOME", ".cache"};
    case UserFolder::state: return {"XDG_STATE_HOME", ".local/state"};
    case UserFolder::runtime: return {"XDG_RUNTIME_DIR", nullptr};
  }
  return {"XDG_RUNTIME_DIR", nullptr};
}

}  // namespace

base::Result<std::filesystem::path> home_dir(const Getenv& getenv) {
  auto home = read_env(getenv, "HOME");
  if (!home || home->empty()) return base::fail("HOME is not set");
  std::filesystem::path path(*home);
  // A relative HOME would make the folders depend on the current working directory.
  if (!path.is_absolute()) return base::fail("HOME is not an absolute path");
  return path;
}

// Skips the checks of home_dir, so the text may be empty or relative.
std::optional<std::string> home_as_set(const Getenv& getenv) { return read_env(getenv, "HOME"); }

base::Result<std::filesystem::path> user_folder(UserFolder which, const Getenv& getenv) {
  const FolderRule rule = rule_of(which);
  auto value = read_env(getenv, rule.variable);
  // With HOME at /home/u, an XDG_CONFIG_HOME of "conf" is passed over and the result is
  // /home/u/.config; the runtime folder has no default and fails instead.
  if (value && !value->empty() && value->front() == '/') return std::filesystem::path(*value);
  if (rule.below_home == nullptr) {
    if (!value || value->empty()) return base::fail(std::string(rule.variable) + " is not set");
    return base::fail(std::string(rule.variable) + " is not an absolute path");
  }
  auto home = home_dir(getenv);
  if (!home) return home;
  return *home / rule.below_home;
}

// Asks GLib rather than a Getenv argument; GLib owns the returned string, and the path takes a
// copy.
std::filesystem::path desktop_runtime_dir() { return std::filesystem::path(g_get_user_runtime_dir()); }

base::Result<std::filesystem::path> app_config_dir(const Getenv& getenv) {
  auto config = user_folder(UserFolder::config, getenv);
  if (!config) return base::fail("could not resolve the configuration folder: " + config.error());
  return *config / kAppIdentifier;
}

}  // namespace platform
