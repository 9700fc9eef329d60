#pragma once
// A glob pattern over window labels, webview labels and page addresses, the
// form in which the permission tables (permission_grant.h) name whom an
// entry admits. Matching is on bytes, the whole text against the whole
// pattern:
//   "*"       any run of characters, the empty run included;
//   "?"       any one character;
//   "[abc]"   one character of the set; "a-z" inside the brackets is a range
//             and "[!abc]" one character outside the set; a "]" right after
//             "[" or "[!" belongs to the set;
//   anything else matches itself, so a plain label matches only that label.
// A pattern is compiled once, when the tables are built; a "[" without its
// "]" does not compile.
#include <compare>
#include <string>
#include <string_view>

#include "base/result.h"

namespace shell {

class LabelPattern {
 public:
  // Error: "invalid label pattern \"{}\": unclosed \"[\"".
  static base::Result<LabelPattern> compile(std::string_view text);

  const std::string& text() const { return text_; }
  bool matches(std::string_view subject) const;

  // Patterns sort and compare by their text.
  auto operator<=>(const LabelPattern&) const = default;

 private:
  explicit LabelPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace shell
