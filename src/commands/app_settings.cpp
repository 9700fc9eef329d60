/*
 * Locates, validates, reads and replaces one JSON text in the host's configuration folder. Writing
 * validates first and only then resolves the path and creates the folder. Reading checks the
 * encoding but not the JSON, so a file changed by hand reaches the caller even when it no longer
 * parses. Nothing is cached: each read goes to the disk.
 */
#include "commands/app_settings.h"

#include <fmt/format.h>

#include <system_error>

#include "base/strict_json.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/atomic_write.h"
#include "platform/path_ops.h"
#include "platform/readers.h"

namespace commands::app_settings {

namespace fs = std::filesystem;

base::Result<fs::path> settings_path(commands::Host& host) {
  auto dir = host.config_dir();
  if (!dir) return base::fail(std::move(dir.error()));
  return *dir / kFileName;
}

base::Status check(std::string_view contents) {
  if (contents.size() > kMaxBytes) return base::fail(std::string(kTooLarge));
  // The front end owns the content: a key given twice is its business, as it
  // is for the JSON.parse that reads the file back.
  auto parsed = base::parse_strict(contents, {.allow_duplicate_keys = true});
  if (!parsed) return base::fail(fmt::format("invalid app settings: {}", parsed.error()));
  if (!parsed->is_object()) return base::fail(std::string(kNotAnObject));
  return {};
}

base::Result<std::string> read(commands::Host& host) {
  auto file = settings_path(host);
  if (!file) return base::fail(std::move(file.error()));
  auto bytes = platform::files::read_file_bytes(*file);
  if (!bytes) {
    // Before the first write there is no file, and the caller still gets text it can parse. A file
    // that exists but is empty comes back as an empty string instead.
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::string("{}");
    return base::fail(base::system_error_text(bytes.error()));
  }
  if (!base::is_valid_utf8(*bytes)) return base::fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

base::Status write(commands::Host& host, std::string_view contents) {
  if (auto checked = check(contents); !checked) return checked;
  auto file = settings_path(host);
  if (!file) return base::fail(std::move(file.error()));
  const fs::path folder = file->parent_path();
  // An empty configuration folder joined with the file name gives just "app-settings.json", whose
  // parent is empty; going on would write into the working directory.
  if (folder.empty()) return base::fail(std::string(kNoConfigDir));
  std::error_code ec;
  platform::files::create_directories(folder, ec);
  if (ec) return base::fail(base::system_error_text(ec));
  return platform::files::write_atomic(*file, contents, platform::files::kAppSettingsPrefix);
}

}  // namespace commands::app_settings
