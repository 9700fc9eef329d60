/*
 * Turns the five configured texts into a checked ReleasePin, with three outcomes: no pin, a full
 * pin or an error sentence. pin_from_settings does the work with the small checkers above it and
 * returns at the first setting that fails. build_release_pin feeds it the configured values afresh
 * on each call, as nothing is cached, and platform_has_runtime reduces the outcome to yes or no.
 */
#include "agents/antigravity_release.h"

#include <charconv>

#include <fmt/format.h>

#include "agents/antigravity_status.h"
#include "base/unicode.h"
#include "platform/url.h"

namespace agents::antigravity {

namespace {

std::unexpected<std::string> invalid(std::string_view setting) {
  return base::fail(fmt::format("the build's Antigravity release setting VELKIN_ANTIGRAVITY_{} is not valid", setting));
}

// from_chars takes digits alone for an unsigned type, with no leading space or sign, and reports
// overflow as an error. "12 MB" parses as 12 but stops at the space, short of the text's end, so
// it is refused.
std::optional<std::uint64_t> byte_count(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Plain http is only for a server on this machine; anywhere else the
// transfer must be TLS.
bool acceptable_address(std::string_view text) {
  auto url = platform::parse_url(text);
  if (!url || !url->user.empty() || !url->password.empty()) return false;
  return url->scheme == "https" || (url->scheme == "http" && url->host == "127.0.0.1");
}

}  // namespace

base::Result<std::optional<ReleasePin>> pin_from_settings(const ReleaseSettings& settings) {
  const std::string_view texts[] = {settings.archive_url, settings.archive_size, settings.archive_sha256,
                                    settings.server_size, settings.harness_size};
  int given = 0;
  // Counts the non-empty texts: 0 pins nothing, 5 goes on to the checks, and 1 to 4 is an error.
  for (std::string_view text : texts) given += text.empty() ? 0 : 1;
  if (given == 0) return std::optional<ReleasePin>();
  if (given != 5) return base::fail("the build's Antigravity release settings are incomplete");

  ReleasePin pin;
  pin.version = kPinnedVersion;
  if (!acceptable_address(settings.archive_url)) return invalid("ARCHIVE_URL");
  pin.archive_url = settings.archive_url;
  // Lowered before the check, since is_hex_digest refuses A to F.
  pin.archive_sha256 = base::ascii_lower(settings.archive_sha256);
  if (!is_hex_digest(pin.archive_sha256)) return invalid("ARCHIVE_SHA256");
  auto archive_size = byte_count(settings.archive_size);
  if (!archive_size) return invalid("ARCHIVE_SIZE");
  auto server_size = byte_count(settings.server_size);
  if (!server_size) return invalid("SERVER_SIZE");
  auto harness_size = byte_count(settings.harness_size);
  if (!harness_size) return invalid("HARNESS_SIZE");
  pin.archive_size = *archive_size;
  pin.server_size = *server_size;
  pin.harness_size = *harness_size;
  return std::optional<ReleasePin>(std::move(pin));
}

base::Result<std::optional<ReleasePin>> build_release_pin() { return pin_from_settings(build_release_settings()); }

bool platform_has_runtime() {
  auto pin = build_release_pin();
  // Settings in error count as no runtime here; their error sentence is dropped.
  return pin && pin->has_value();
}

}  // namespace agents::antigravity
