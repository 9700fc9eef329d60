/*
 * Splits paths into pieces and compares or rebuilds them from those pieces. Only
 * canonical_or_as_written consults the file system; the rest works on the text of the path.
 */
#include "vault/registry_file_paths.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/path_ops.h"

namespace vault {
namespace {

std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  for (const auto& piece : path) {
    // A trailing separator yields an empty piece. A "." is kept only in first place: "a/./b"
    // becomes a, b, but "./a" keeps its dot and so differs from "a".
    if (piece.empty() || (piece == "." && !out.empty())) continue;
    out.push_back(piece);
  }
  return out;
}

}  // namespace

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

std::filesystem::path canonical_or_as_written(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = platform::files::canonical(path, ec);
  return ec ? path : canonical;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return same_components(canonical_or_as_written(a), canonical_or_as_written(b));
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> pieces = components(path);
  // "/a/b" has the pieces "/", "a", "b" and gives "/a"; "/" has one piece and gives none.
  if (pieces.size() < 2) return std::nullopt;
  std::filesystem::path parent;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) parent /= pieces[i];
  return parent;
}

}  // namespace vault
