#include "shell/label_pattern.h"

#include <fmt/format.h>

namespace shell {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The index just past the "]" that closes the set opening at `open`, or
// kNone when it is never closed.
std::size_t set_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && pattern[i] == '!') ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size() && pattern[i] != ']') ++i;
  return i < pattern.size() ? i + 1 : kNone;
}

// Whether `c` is in the set pattern[open, end).
bool in_set(std::string_view pattern, std::size_t open, std::size_t end, unsigned char c) {
  std::size_t i = open + 1;
  bool negated = pattern[i] == '!';
  if (negated) ++i;
  bool found = false;
  std::size_t last = end - 1;  // the closing "]"
  for (; i < last; ++i) {
    auto low = static_cast<unsigned char>(pattern[i]);
    // "a-z" is a range; a "-" first or last in the set is itself.
    if (i + 2 < last && pattern[i + 1] == '-') {
      auto high = static_cast<unsigned char>(pattern[i + 2]);
      if (low <= c && c <= high) found = true;
      i += 2;
    } else if (low == c) {
      found = true;
    }
  }
  return found != negated;
}

}  // namespace

base::Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') continue;
    std::size_t end = set_end(text, i);
    if (end == kNone) return base::fail(fmt::format("invalid label pattern \"{}\": unclosed \"[\"", text));
    i = end - 1;
  }
  return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view subject) const {
  std::string_view pattern = text_;
  std::size_t p = 0;
  std::size_t s = 0;
  // Where the last "*" was and how much of the subject it has taken: on a
  // mismatch it takes one character more and matching resumes after it.
  std::size_t star = kNone;
  std::size_t star_taken = 0;
  while (s < subject.size()) {
    if (p < pattern.size()) {
      char c = pattern[p];
      if (c == '*') {
        star = p++;
        star_taken = s;
        continue;
      }
      if (c == '?') {
        ++p;
        ++s;
        continue;
      }
      if (c == '[') {
        std::size_t end = set_end(pattern, p);
        if (in_set(pattern, p, end, static_cast<unsigned char>(subject[s]))) {
          p = end;
          ++s;
          continue;
        }
      } else if (c == subject[s]) {
        ++p;
        ++s;
        continue;
      }
    }
    if (star == kNone) return false;
    p = star + 1;
    s = ++star_taken;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace shell
