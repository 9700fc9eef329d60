/*
 * Keeps a map of canonical roots, each marked allowed or forbidden, and answers requests from it.
 * An address is first decoded to a path by asset_path_from_uri; `open` then resolves that path,
 * finds the deciding root and opens the file relative to that root, and `read` builds on `open`.
 * The map is shared between threads: changes take the mutex exclusively, lookups take it shared
 * and copy their answer out before releasing it.
 */
#include "shell/asset_scope.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "base/sys_error.h"
#include "platform/path_ops.h"
#include "shell/app_protocols.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// "/" followed by components none of which is empty, "." or "..", and no NUL.
bool scope_plain_absolute(std::string_view path) {
  // The minimum of two characters refuses "/" alone.
  if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
  std::string_view rest = path.substr(1);
  for (;;) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    // A doubled or trailing slash shows up as an empty part: "/a/" leaves "" after "a" and is
    // refused.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

std::optional<std::string> scope_root_form(const fs::path& root) {
  if (!root.is_absolute() || root.native().find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  fs::path canonical = platform::files::weakly_canonical(root, ec);
  // If resolving fails, the root is still recorded in its lexically cleaned form. Trailing slashes
  // are then cut, since scope_path_within expects the separator just after the root's text; "/"
  // itself is kept.
  std::string text = (ec ? root.lexically_normal() : canonical.lexically_normal()).native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool scope_path_within(std::string_view path, std::string_view root) {
  if (root == "/") return true;
  // The character after the prefix must be a slash, so that root "/v/notes" does not cover
  // "/v/notes-old", where index 8 holds "-".
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

int uri_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AssetScope::allow(const fs::path& canonical_root) {
  auto root = scope_root_form(canonical_root);
  if (!root) return;
  std::unique_lock lock(mutex_);
  roots_[*root] = true;
}

void AssetScope::forbid(const fs::path& canonical_root) {
  auto root = scope_root_form(canonical_root);
  if (!root) return;
  std::unique_lock lock(mutex_);
  // The root is marked false rather than erased: once erased, an allowed parent folder would
  // decide for it and make it readable again.
  roots_[*root] = false;
}

// With "/v" allowed and "/v/private" forbidden, "/v/private/a.md" lies in both; the longer root
// wins and the answer is false. Ties cannot occur, because two roots of equal length that contain
// the same path are the same key. The pair is returned by value, as a pointer into the map could
// dangle after the lock is released.
std::optional<std::pair<std::string, bool>> AssetScope::deciding_root(const std::string& canonical) const {
  std::shared_lock lock(mutex_);
  const std::pair<const std::string, bool>* best = nullptr;
  for (const auto& entry : roots_)
    if (scope_path_within(canonical, entry.first) && (!best || entry.first.size() > best->first.size())) best = &entry;
  if (!best) return std::nullopt;
  return *best;
}

bool AssetScope::allows(const fs::path& canonical_path) const {
  auto root = deciding_root(canonical_path.native());
  return root && root->second;
}

base::Result<AssetScope::OpenFile> AssetScope::open(const fs::path& requested) const {
  const std::string& text = requested.native();
  // The text is checked before the disk is touched, because canonical() would silently resolve
  // "..".
  if (!scope_plain_absolute(text))
    return base::fail(fmt::format("blocked: asset path must be absolute without \".\" or \"..\": {}", text));
  std::error_code ec;
  fs::path canonical = platform::files::canonical(requested, ec);
  if (ec) return base::fail(fmt::format("read {}: {}", text, base::system_error_text(ec)));
  auto root = deciding_root(canonical.native());
  if (!root || !root->second) return base::fail(fmt::format("blocked: {} is outside every opened vault", text));

  auto dir = platform::files::RootDir::open(root->first);
  if (!dir) return base::fail(fmt::format("read {}: {}", text, dir.error()));
  // For root "/v/notes" and file "/v/notes/img/a.png" this leaves "/img/a.png", then "img/a.png".
  // Root "/" has its only character cut, which is already the separator.
  std::string_view rel = std::string_view(canonical.native()).substr(root->first == "/" ? 1 : root->first.size());
  if (rel.starts_with('/')) rel.remove_prefix(1);
  auto place = platform::files::BeneathPath::from_relative(std::move(*dir), rel);
  if (!place) return base::fail(fmt::format("read {}: {}", text, base::system_error_text(EINVAL)));
  auto fd = platform::files::open_regular(*place);
  if (!fd) return base::fail(fmt::format("read {}: {}", text, base::system_error_text(fd.error())));
  // The size is taken from the open descriptor, so it belongs to the file being served even if the
  // name is replaced meanwhile.
  auto info = platform::files::stat_open(fd->get());
  if (!info) return base::fail(fmt::format("read {}: {}", text, base::system_error_text(info.error())));
  return OpenFile{std::move(*fd), info->size};
}

base::Result<std::string> AssetScope::read(const fs::path& requested) const {
  auto file = open(requested);
  if (!file) return base::fail(file.error());
  auto bytes = platform::files::read_descriptor(file->fd.get(), file->size);
  if (!bytes) return base::fail(fmt::format("read {}: {}", requested.native(), base::system_error_text(bytes.error())));
  return std::move(*bytes);
}

std::optional<fs::path> asset_path_from_uri(std::string_view uri) {
  if (!uri.starts_with(kAssetUriPrefix)) return std::nullopt;
  std::string_view encoded = uri.substr(kAssetUriPrefix.size());
  // Cut before decoding, so an escaped "%3F" or "%23" stays part of the file name.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::string path;
  path.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      path += encoded[i];
      continue;
    }
    // Both digits must exist: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, "A".
    if (i + 2 >= encoded.size()) return std::nullopt;
    int hi = uri_hex_value(encoded[i + 1]);
    int lo = uri_hex_value(encoded[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked after decoding, so "%2e%2e" and "%00" are caught too. The slash in the prefix is not
  // part of the path: "%2Fv%2Fa.png" passes as "/v/a.png", but "v/a.png" is relative and refused.
  if (!scope_plain_absolute(path)) return std::nullopt;
  return fs::path(std::move(path));
}

}  // namespace shell
