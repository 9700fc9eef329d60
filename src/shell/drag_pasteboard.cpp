/*
 * Decides how a drop without file paths is handled from the type names it offers, and renders
 * kinds and type lists as text for the debug log.
 */
#include "shell/drag_pasteboard.h"

#include <algorithm>

namespace shell::drag {

DropPayloadKind classify(const std::vector<std::string>& types, const std::vector<std::string>& promise_types) {
  auto offers = [&](std::string_view type) { return std::find(types.begin(), types.end(), type) != types.end(); };
  // Promises are tested before images, so a type listed in both wins as Promise: "image/png" in
  // both lists never reaches the image test. An empty promise list matches nothing.
  if (std::any_of(promise_types.begin(), promise_types.end(), offers)) return DropPayloadKind::Promise;
  if (offers(kPngType) || offers(kTiffType)) return DropPayloadKind::ImageBytes;
  return DropPayloadKind::Nothing;
}

std::string_view kind_name(DropPayloadKind kind) {
  switch (kind) {
    case DropPayloadKind::Promise:
      return "Promise";
    case DropPayloadKind::ImageBytes:
      return "ImageBytes";
    case DropPayloadKind::Nothing:
      break;
  }
  return "Nothing";
}

std::string type_list(const std::vector<std::string>& types) {
  std::string text = "[";
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"';
    for (char c : types[i]) {
      // Escapes quotes and backslashes so that a type's end stays recognisable: a"b is written
      // "a\"b".
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "]";
}

}  // namespace shell::drag
