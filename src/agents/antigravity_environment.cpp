/*
 * Prepares the environment and the folders for the Antigravity server. One part picks inherited
 * variable names to drop, the other makes the profile folders and lists the variables to set. The
 * two belong together, because the names being set also match the rule for dropping.
 */
#include "agents/antigravity_environment.h"

#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/environment.h"
#include "platform/path_ops.h"

namespace agents::antigravity {

bool is_cleared_env(std::string_view name) {
  if (!base::is_valid_utf8(name)) return false;
  std::string upper(name);
  // Only ASCII letters are folded, so the result does not depend on the locale.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (std::string_view prefix : {"GEMINI_", "GOOGLE_", "AGY_", "ANTIGRAVITY_"})
    if (upper.starts_with(prefix)) return true;
  return upper == "BROWSER" || upper == "GCLOUD_PROJECT" || upper == "PYTHONUNBUFFERED" ||
         upper == "CLOUDSDK_CORE_PROJECT";
}

std::vector<std::string> inherited_env_to_clear() {
  std::vector<std::string> names;
  for (std::string& name : platform::process_env_names()) {
    if (is_cleared_env(name)) names.push_back(std::move(name));
  }
  return names;
}

base::Status ensure_dir(const std::filesystem::path& dir) {
  std::error_code error;
  platform::files::create_directories(dir, error);
  std::error_code unknown;
  // The path is checked even when creation reports no error; if it is then not a folder, an error
  // code is filled in so that the sentence has a cause.
  if (error || !platform::files::is_directory(dir, unknown)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return base::fail(fmt::format("create {}: {}", dir.string(), base::system_error_text(error)));
  }
  (void)platform::files::change_mode(dir, 0700);
  return {};
}

base::Result<std::vector<std::pair<std::string, std::string>>> acp_lane(const std::filesystem::path& server,
                                                                        const std::filesystem::path& profile) {
  if (auto made = ensure_dir(profile); !made) return base::fail(made.error());
  if (auto made = ensure_dir(profile / "antigravity-acp"); !made) return base::fail(made.error());
  // is_cleared_env selects each of these names, so they must be set after the inherited ones are
  // removed, or they would be lost. For a server at /opt/x/server the harness path is
  // /opt/x/localharness_external.
  return std::vector<std::pair<std::string, std::string>>{
      {"GEMINI_HOME", profile.string()},
      {"AGY_ACP_FORCE_FILE_STORAGE", "1"},
      {"PYTHONUNBUFFERED", "1"},
      {"BROWSER", "/usr/bin/true"},
      {"ANTIGRAVITY_HARNESS_PATH", (server.parent_path() / "localharness_external").string()},
  };
}

}  // namespace agents::antigravity
