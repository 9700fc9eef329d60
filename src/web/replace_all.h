#pragma once
// Plain substring replacement for the web's text clean-up (entity names,
// markup left-overs), where a pattern engine would be more than is needed.
#include <string>
#include <string_view>

namespace web {

// Replaces every occurrence of `from` (not empty) in `text` with `to`,
// scanning left to right without rescanning replaced text; `text` is left
// untouched when `from` does not occur.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace web
