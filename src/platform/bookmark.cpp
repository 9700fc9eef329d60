/*
 * Packs a folder's absolute path with its device and inode numbers into a JSON record written as
 * Base64, and later unpacks that text to find the folder again. Resolving undoes the steps in
 * reverse, checks the record's shape, then stats the stored path and compares both numbers with
 * what is there now. A mismatch still yields the path, marked stale; a malformed bookmark fails as
 * invalid, and a path that cannot be examined fails with the system's error.
 */
#include "base/sys_error.h"
#include "platform/bookmark.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "base/json.h"
#include "base/strict_json.h"
#include "base/unicode.h"

namespace platform {
namespace {

std::string base64_encode(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock also writes: 4 bytes reserve 4 * 2 + 1 = 9, and the resize leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict padded standard Base64. EVP_DecodeBlock alone skips surrounding
// white space and counts padding as zero bytes, so the form is checked first.
base::Result<std::string> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return base::fail("not padded Base64");
  std::size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // Only the last one or two characters may be '='; one placed earlier fails this check.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!is_base64_char(text[i])) return base::fail("not padded Base64");
  }
  std::string out(3 * (text.size() / 4), '\0');
  int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (decoded < 0) return base::fail("not padded Base64");
  // The decoded count still includes the zero bytes that padding stands for: "TQ==" gives 3, less
  // 2 leaves one byte.
  out.resize(static_cast<std::size_t>(decoded) - padding);
  return out;
}

}  // namespace

base::Result<std::string> create_bookmark(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) return base::fail(fmt::format("create a vault bookmark: {}", base::system_error_text(ec)));
  std::string text = absolute.string();
  if (!base::is_valid_utf8(text)) return base::fail("create a vault bookmark: the folder's path is not valid UTF-8");
  struct stat info {};
  if (::stat(text.c_str(), &info) != 0) {
    return base::fail(fmt::format("create a vault bookmark: {}", std::generic_category().message(errno)));
  }
  base::OrderedJson record = {
      {"path", text},
      {"dev", static_cast<std::uint64_t>(info.st_dev)},
      {"ino", static_cast<std::uint64_t>(info.st_ino)},
  };
  return base64_encode(record.dump());
}

base::Outcome<ResolvedBookmark> resolve_bookmark(std::string_view bookmark) {
  auto not_a_bookmark = [](std::string_view why) {
    return base::fail(base::ErrorCode::invalid, fmt::format("decode a vault bookmark: {}", why));
  };
  auto bytes = base64_decode(bookmark);
  if (!bytes) return not_a_bookmark(bytes.error());
  auto record = base::parse_strict(*bytes);
  if (!record) return not_a_bookmark(record.error());
  const base::Json& json = *record;
  if (!json.is_object() || !json.contains("path") || !json["path"].is_string() || !json.contains("dev") ||
      !json["dev"].is_number_unsigned() || !json.contains("ino") || !json["ino"].is_number_unsigned()) {
    return not_a_bookmark("the record lacks its path, dev or ino");
  }
  std::string path = json["path"].get<std::string>();
  // A relative path would depend on the working directory of the process that resolves it.
  if (path.empty() || path.front() != '/') return not_a_bookmark("the path is not absolute");

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return base::fail(fmt::format("resolve a vault bookmark {}: {}", path, std::generic_category().message(errno)));
  }
  ResolvedBookmark resolved{path, false};
  // An inode number is unique only within its device, so both are compared and a difference in
  // either marks the bookmark stale.
  resolved.is_stale = static_cast<std::uint64_t>(info.st_dev) != json["dev"].get<std::uint64_t>() ||
                      static_cast<std::uint64_t>(info.st_ino) != json["ino"].get<std::uint64_t>();
  return resolved;
}

}  // namespace platform
