/*
 * Reads whole files as UTF-8 text and settles which failures count as plain absence. The two
 * read_existing_text overloads differ only in how the bytes are fetched and share existing_text
 * for the verdict, so their sentences cannot drift apart. read_text_in_root resolves the relative
 * path first and reads through the resolved place, while read_trimmed_file folds every failure
 * into an empty optional.
 */
#include "base/sys_error.h"
#include "store/readers.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/unicode.h"
#include "store/paths.h"


namespace store {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

base::Result<std::optional<std::string>> existing_text(std::expected<std::string, std::error_code> bytes) {
  if (!bytes) {
    // Tested before the general failure: a successful result holding no value is how callers tell
    // a missing file from an empty one, which comes back as a present, empty string.
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<std::string>();
    return base::fail(fmt::format("couldn't read the existing file: {}", base::system_error_text(bytes.error())));
  }
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("couldn't read the existing file: {}", kNotUtf8));
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

base::Result<std::optional<std::string>> read_existing_text(const std::filesystem::path& path) {
  return existing_text(platform::files::read_file_bytes(path));
}

base::Result<std::optional<std::string>> read_existing_text(const platform::files::BeneathPath& place) {
  return existing_text(platform::files::read_file_bytes(place));
}

base::Result<std::string> read_text_in_root(const std::filesystem::path& root, std::string_view rel) {
  auto place = resolve_in_root(root, rel);
  if (!place) return base::fail(std::move(place.error()));
  auto bytes = platform::files::read_file_bytes(*place);
  if (!bytes) {
    // Here absence and an empty file look the same to the caller, unlike in existing_text.
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::string();
    return base::fail(fmt::format("read {}: {}", rel, base::system_error_text(bytes.error())));
  }
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: {}", rel, kNotUtf8));
  return std::move(*bytes);
}

std::optional<std::string> read_trimmed_file(const std::filesystem::path& folder, std::string_view name) {
  auto bytes = platform::files::read_file_bytes(folder / std::string(name));
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  // trimmed is only a view, so the return below copies it into a string of its own.
  std::string_view trimmed = base::trim(*bytes);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace store
