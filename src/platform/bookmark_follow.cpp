/*
 * Finds a remembered folder again after a rename or a short move, by comparing device and inode
 * numbers. follow_bookmark lets resolve_bookmark judge the text first and searches only when the
 * path is gone or names another folder. decode then recovers the record, and one Search walks the
 * surroundings of the old path, nearest first. When nothing matches, the outcome of
 * resolve_bookmark stands.
 */
#include "platform/bookmark_follow.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/json.h"
#include "base/strict_json.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

// Counts directory entries of any kind, files included, over both searches of one follow_bookmark
// call.
constexpr std::size_t kMaxFoldersVisited = 20000;

struct Remembered {
  fs::path path;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};

// The bookmark's record; only called after resolve_bookmark accepted its form.
std::optional<Remembered> decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
  // EVP_DecodeBlock writes three bytes per four characters and counts padding as zero bytes, which
  // are cut off afterwards: "QUI=" decodes to 3 bytes, less 1, leaving "AB".
  std::string bytes(3 * (text.size() / 4), '\0');
  int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(decoded) - padding);
  auto record = base::parse_strict(bytes);
  if (!record || !record->is_object()) return std::nullopt;
  const base::Json& json = *record;
  if (!json.contains("path") || !json["path"].is_string() || !json.contains("dev") ||
      !json["dev"].is_number_unsigned() || !json.contains("ino") || !json["ino"].is_number_unsigned()) {
    return std::nullopt;
  }
  return Remembered{json["path"].get<std::string>(), json["dev"].get<std::uint64_t>(),
                    json["ino"].get<std::uint64_t>()};
}

class Search {
 public:
  explicit Search(const Remembered& target) : target_(target) {}

  // The first real folder at most `depth` levels below `folder` that is the
  // remembered one.
  std::optional<fs::path> below(const fs::path& folder, int depth) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // The count stays above the limit once it is passed, so each outer level also stops at its
      // next entry.
      if (ec || ++visited_ > kMaxFoldersVisited) return std::nullopt;
      const fs::path& child = it->path();
      struct stat info {};
      // lstat reports a link as itself, so links fail the folder test; an entry that vanished
      // meanwhile is skipped.
      if (::lstat(child.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      if (static_cast<std::uint64_t>(info.st_dev) == target_.dev &&
          static_cast<std::uint64_t>(info.st_ino) == target_.ino) {
        return child;
      }
      if (depth > 1) {
        if (auto found = below(child, depth - 1)) return found;
      }
    }
    return std::nullopt;
  }

 private:
  const Remembered& target_;
  std::size_t visited_ = 0;
};

}  // namespace

base::Result<ResolvedBookmark> follow_bookmark(std::string_view bookmark) {
  auto resolved = resolve_bookmark(bookmark);
  if (resolved && !resolved->is_stale) return std::move(*resolved);
  // A text that is no bookmark names no folder to search for.
  if (!resolved && resolved.error().code == base::ErrorCode::invalid) {
    return base::fail(std::move(resolved.error().sentence));
  }
  auto remembered = decode(bookmark);
  if (!remembered) return base::sentence_only(std::move(resolved));

  // A path ending in a slash has no file name: "/a/b/" becomes "/a/b", whose parent is "/a" rather
  // than the folder itself.
  if (!remembered->path.has_filename()) remembered->path = remembered->path.parent_path();
  Search search(*remembered);
  fs::path parent = remembered->path.parent_path();
  std::optional<fs::path> found = search.below(parent, 1);
  // For "/home/u/work/vault" this looks through "/home/u" after "/home/u/work". A parent that is
  // the root has nothing above it to search.
  if (!found && parent.has_relative_path()) found = search.below(parent.parent_path(), 2);
  if (found) return ResolvedBookmark{*found, true};
  return base::sentence_only(std::move(resolved));
}

}  // namespace platform
