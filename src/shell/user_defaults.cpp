/*
 * Keeps boolean defaults in one JSON file, read anew on each call. Both public functions go
 * through read_defaults and depend on its three outcomes: the stored object, an empty object for a
 * missing file, or nothing for a file that must not be overwritten.
 */
#include "shell/user_defaults.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/sys_error.h"
#include "platform/atomic_write.h"
#include "platform/path_ops.h"
#include "platform/readers.h"

namespace shell {

namespace {

// The defaults object; an empty one when there is no file; none when the
// file cannot be read or is not an object.
std::optional<base::Json> read_defaults(const std::filesystem::path& file) {
  auto bytes = platform::files::read_file_bytes(file);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return base::Json::object();
    return std::nullopt;
  }
  // Parsing with exceptions off turns bad text, an empty file included, into a discarded value,
  // which the object check then rejects.
  base::Json value = base::Json::parse(*bytes, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

void ensure_bool_default(const std::filesystem::path& config_dir, std::string_view key, bool value,
                         std::ostream& diagnostics) {
  const std::filesystem::path file = config_dir / kUserDefaultsFile;
  auto defaults = read_defaults(file);
  if (!defaults) {
    diagnostics << fmt::format("velkin: {} is not readable as a JSON object; left as it is\n", file.string());
    return;
  }
  // Any value counts as set, even one that is not a boolean, which bool_default then reads as
  // false.
  if (defaults->contains(key)) return;
  (*defaults)[std::string(key)] = value;
  std::error_code made;
  // The folder may not exist yet; its error is not examined, since the result of the write is what
  // gets reported.
  platform::files::create_directories(config_dir, made);
  if (auto written =
          platform::files::write_atomic(file, base::pretty(*defaults) + "\n", platform::files::kAppSettingsPrefix);
      !written) {
    diagnostics << fmt::format("velkin: could not store the default {} ({})\n", key, written.error());
  }
}

bool bool_default(const std::filesystem::path& config_dir, std::string_view key) {
  auto defaults = read_defaults(config_dir / kUserDefaultsFile);
  if (!defaults) return false;
  auto found = defaults->find(key);
  return found != defaults->end() && found->is_boolean() && found->get<bool>();
}

}  // namespace shell
