#include "platform/relative_path.h"

namespace platform::files {

std::optional<std::vector<std::string_view>> split_relative(std::string_view rel, const RelativePathRules& rules) {
  if (rules.refuse_explicit_start && rel.starts_with('/')) return std::nullopt;
  // The system would cut the path at a NUL byte, so the file opened would not
  // be the one named.
  if (rel.find('\0') != std::string_view::npos) return std::nullopt;
  if (rel.find_first_of(rules.refused_characters) != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (pos <= rel.size()) {
    std::size_t slash = rel.find('/', pos);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view piece = rel.substr(pos, slash - pos);
    pos = slash + 1;
    if (piece.empty()) continue;
    if (piece == "..") return std::nullopt;
    if (piece == ".") {
      // "./a" names the current folder explicitly; "a/./b" is just a/b.
      if (rules.refuse_explicit_start && pieces.empty()) return std::nullopt;
      continue;
    }
    pieces.push_back(piece);
  }
  return pieces;
}

bool has_dot_dot_piece(std::string_view rel) {
  std::size_t pos = 0;
  while (true) {
    std::size_t slash = rel.find('/', pos);
    if (rel.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos) == "..") return true;
    if (slash == std::string_view::npos) return false;
    pos = slash + 1;
  }
}

std::optional<std::string> normalise_relative(std::string_view rel) {
  auto pieces = split_relative(rel);
  if (!pieces) return std::nullopt;
  std::string out;
  out.reserve(rel.size());
  for (std::string_view piece : *pieces) {
    if (!out.empty()) out += '/';
    out.append(piece);
  }
  return out;
}

}  // namespace platform::files
