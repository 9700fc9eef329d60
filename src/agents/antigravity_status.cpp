/*
 * Answers questions about the runtime and the sign-in by looking at files under the data folder,
 * with no process started and nothing kept between calls. The paths are built from data_dir, and
 * two folders must not be confused: the runtime sits in "antigravity-acp", while the server's
 * state is in the folder of the same name inside "antigravity-profile". status gathers the single
 * answers into one record, which to_json writes out.
 */
#include "agents/antigravity_status.h"

#include <system_error>

#include "agents/antigravity_release.h"
#include "base/json.h"
#include "platform/app_dirs.h"
#include "platform/path_ops.h"
#include "platform/readers.h"

namespace agents::antigravity {

namespace {

namespace fs = std::filesystem;

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return platform::files::is_regular_file(path, ec);
}

base::Result<fs::path> data_dir() {
  auto dir = platform::app_config_dir();
  if (!dir) return base::fail(kNoHome);
  return *dir;
}

// "version" of current/release.json; nothing on any failure.
std::optional<std::string> active_version() {
  auto dir = runtime_dir();
  if (!dir) return std::nullopt;
  auto text = platform::files::read_file_bytes(*dir / "current" / "release.json");
  if (!text) return std::nullopt;
  // The false turns parse exceptions off: bad JSON yields a discarded value, which is no object
  // and so ends at the next check.
  auto record = base::Json::parse(*text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  auto it = record.find("version");
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

base::OrderedJson to_json(const RuntimeStatus& status) {
  base::OrderedJson out = base::OrderedJson::object();
  out["platformSupported"] = status.platform_supported;
  out["installed"] = status.installed;
  out["version"] = base::value_or_null(status.version);
  out["latestVersion"] = status.latest_version;
  out["updateAvailable"] = status.update_available;
  out["signedIn"] = status.signed_in;
  if (status.authorization_url) out["authorizationUrl"] = *status.authorization_url;
  return out;
}

base::Result<fs::path> runtime_dir() {
  auto dir = data_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / "antigravity-acp";
}

base::Result<fs::path> profile_dir() {
  auto dir = data_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / "antigravity-profile";
}

bool runtime_installed() {
  auto dir = runtime_dir();
  if (!dir) return false;
  fs::path current = *dir / "current";
  return regular_file(current / "agy_acp_server.par") && regular_file(current / "localharness_external");
}

bool signed_in() {
  auto dir = profile_dir();
  return dir && regular_file(*dir / "antigravity-acp" / "acp_token.json");
}

RuntimeStatus status() {
  RuntimeStatus out;
  out.platform_supported = platform_has_runtime();
  out.installed = runtime_installed();
  out.version = active_version();
  // An unknown version differs from the pinned one, so an installed runtime without a readable
  // release.json counts as needing an update; with nothing installed this stays false whatever the
  // version.
  out.update_available = out.installed && out.version != std::optional<std::string>(kPinnedVersion);
  out.signed_in = signed_in();
  return out;
}

}  // namespace agents::antigravity
