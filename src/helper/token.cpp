/*
 * Loads the pairing token from the configuration folder, or creates and stores a new one. Text
 * that is long enough must come from a file that also passes the mode and owner checks, and
 * failing either is an error; unreadable or short text leads on to minting. A new token joins two
 * random UUIDs and is returned only after it has been written.
 */
#include "base/sys_error.h"
#include "helper/token.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fmt/core.h>
#include <optional>

#include "base/random.h"
#include "base/unicode.h"
#include "platform/descriptor_calls.h"
#include "helper/config_dir.h"
#include "store/readers.h"

namespace helper {

std::string new_uuid_simple() {
  std::uint8_t bytes[16];
  base::random_bytes(bytes, sizeof bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  // High digit first, so the byte 0x4f becomes "4f" and the version digit 4 lands at index 12 of
  // the text.
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

// Each half has 122 random bits, since the version and variant fix 6 of its 128.
std::string mint_token() { return new_uuid_simple() + new_uuid_simple(); }

base::Result<std::string> load_or_mint_token(const std::filesystem::path& config_dir, bool reset) {
  std::filesystem::path path = config_dir / "token";
  if (!reset) {
    if (auto text = platform::files::read_utf8_file(path)) {
      std::string token(base::trim(*text));
      if (token.size() >= kMinTokenBytes) {
        struct stat st {};
        if (platform::files::stat_path_following(path.c_str(), &st) != 0) {
          return base::fail(
              fmt::format("couldn't inspect {}: {}", path.string(), base::system_error_text(errno)));
        }
        // Only the nine permission bits are compared, and the match is exact: 0640 is refused.
        unsigned mode = st.st_mode & 0777;
        if (mode != 0600) {
          return base::fail(fmt::format(
              "{} is mode {:o}, not 600 — another account on this machine could read your "
              "pairing code. Run `chmod 600 {}`, or `velkin-helper --reset-token` to mint a new "
              "one.",
              path.string(), mode, path.string()));
        }
        uid_t me = platform::files::real_user_id();
        if (st.st_uid != me) {
          return base::fail(fmt::format(
              "{} belongs to uid {} rather than to you (uid {}) — refusing to reuse another "
              "account's pairing token. Move it aside, or run `velkin-helper --reset-token`.",
              path.string(), st.st_uid, me));
        }
        return token;
      }
    }
  }
  // On a first run the folder may be missing, so it is made before the write.
  if (auto made = create_config_dir(config_dir); !made) return base::fail(made.error());
  std::string token = mint_token();
  if (auto written = write_owner_only(path, token); !written) return base::fail(written.error());
  return token;
}

}  // namespace helper
