/*
 * Builds the replaced text in a separate buffer and moves it into place at the end, so `from` and
 * `to` may even be views into `text`.
 */
#include "web/replace_all.h"

namespace web {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  bool found = false;
  while (true) {
    std::size_t at = text.find(from, pos);
    if (at == std::string::npos) break;
    if (!found) {
      out.reserve(text.size());
      found = true;
    }
    out.append(text, pos, at - pos);
    out.append(to);
    pos = at + from.size();
  }
  if (!found) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

}  // namespace web
