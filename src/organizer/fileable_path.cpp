/*
 * Decides from the path text alone, without touching the disk, by ruling out one kind of place
 * after another.
 */
#include "organizer/fileable_path.h"

namespace organizer {

bool is_fileable_path(std::string_view rel) {
  if (rel.size() < 5 || !rel.ends_with(".md") || !rel.starts_with("wiki/")) return false;
  if (rel == "wiki/README.md") return false;
  std::string_view last = rel.substr(rel.rfind('/') + 1);
  if (last == "_index.md") return false;
  std::size_t start = 0;
  // Checks the file name too: "wiki/a/.old/n.md" fails at its third part, "wiki/.n.md" at its
  // last.
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    // Empty parts from doubled separators are ignored.
    if (end > start && rel[start] == '.') return false;
    start = end + 1;
  }
  return !rel.starts_with("wiki/Templates/");
}

}  // namespace organizer
