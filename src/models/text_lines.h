#pragma once
// The lines of a small system text (/proc/meminfo, /proc/cpuinfo, a pressure
// file), split at "\n" without copying; a last line without its newline
// counts, an empty text has none.
#include <string_view>
#include <vector>

namespace models::compute {

inline std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

}  // namespace models::compute
