/*
 * Matches keywords against names token by token, so "pin" does not match "Spinning". Title, file
 * name and keyword are all cut by `keyword_tokens`, which makes case and punctuation irrelevant,
 * and a keyword matches when its tokens stand side by side in the title or in the file name.
 */
#include "store/secure_keywords.h"

#include <algorithm>

#include "base/unicode.h"

namespace store {
namespace {

bool contains_run(const std::vector<std::string>& tokens, const std::vector<std::string>& run) {
  return std::search(tokens.begin(), tokens.end(), run.begin(), run.end()) != tokens.end();
}

}  // namespace

std::vector<std::string> keyword_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = base::next_code_point(text, pos);
    if (base::is_alphanumeric(cp)) {
      current.append(text.substr(start, pos - start));
    } else if (!current.empty()) {
      tokens.push_back(base::to_lower(current));
      current.clear();
    }
  }
  // A token that reaches the end of the text has no separator after it to push it.
  if (!current.empty()) tokens.push_back(base::to_lower(current));
  return tokens;
}

bool name_matches_secure_keywords(std::string_view title, std::string_view rel,
                                  const std::vector<std::string>& keywords) {
  if (keywords.empty()) return false;
  std::vector<std::string> title_tokens = keyword_tokens(title);

  std::string_view name = rel;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.ends_with(".md")) name.remove_suffix(3);
  std::vector<std::string> name_tokens = keyword_tokens(name);
  // A lone token stays, so "2024a1.md" can still match a keyword "2024a1".
  if (name_tokens.size() >= 2) {
    const std::string& last = name_tokens.back();
    if (last.size() == 6 && std::any_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      name_tokens.pop_back();
    }
  }

  for (const std::string& keyword : keywords) {
    std::vector<std::string> run = keyword_tokens(keyword);
    // An empty run would be found at the start of any non-empty token list, so a keyword of
    // punctuation alone would match nearly every note.
    if (run.empty()) continue;
    if (contains_run(title_tokens, run) || contains_run(name_tokens, run)) return true;
  }
  return false;
}

}  // namespace store
