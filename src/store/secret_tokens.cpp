#include "store/secret_tokens.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <cstring>

#include "base/unicode.h"
#include "store/secret_char_classes.h"
#include "store/secret_siphash.h"

namespace secret {
namespace {

constexpr std::size_t kWindow = 5;
constexpr std::size_t kMinWindowCodePoints = 24;

bool all_ascii(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    high |= w;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

// Full Unicode lower-case mapping of the whole text (root locale), straight
// on UTF-8; ASCII text needs only the ASCII table.
std::string lower_full(std::string_view text) {
  if (all_ascii(text)) return base::ascii_lower(text);
  std::string valid = base::to_valid_utf8(text);
  std::string out;
  out.reserve(valid.size() + valid.size() / 8);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return base::to_lower(valid);
  return out;
}

struct Token {
  std::string_view text;
  std::size_t code_points;
};

template <class Visit>
void for_each_token(std::string_view text, Visit&& visit) {
  const CharClasses& classes = CharClasses::get();
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    // Skip to the first letter or number; apostrophes and hyphens before it
    // belong to the run but cannot start a token.
    std::size_t start = pos;
    char32_t cp = base::next_code_point(text, pos);
    if (!classes.is_token_start(cp)) continue;
    std::size_t count = 1;
    std::size_t end = pos;
    while (end < n) {
      std::size_t next = end;
      if (!classes.is_token_char(base::next_code_point(text, next))) break;
      end = next;
      ++count;
    }
    // A later start inside the same run would be shorter still, so a run too
    // short here holds no token at all.
    if (count >= 3) visit(Token{text.substr(start, end - start), count});
    pos = end;
  }
}

}  // namespace

void init_token_pattern() { CharClasses::get(); }

std::vector<std::string_view> word_tokens(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_token(text, [&](const Token& t) { out.push_back(t.text); });
  return out;
}

std::uint64_t window_fingerprint(std::string_view joined) {
  std::string bytes;
  bytes.reserve(joined.size() + 1);
  bytes.append(joined);
  bytes.push_back(static_cast<char>(0xFF));
  return siphash13(bytes);
}

std::vector<std::uint64_t> token_fingerprints(std::string_view text) {
  const std::string lowered = lower_full(text);
  std::vector<Token> tokens;
  for_each_token(lowered, [&](const Token& t) { tokens.push_back(t); });
  std::vector<std::uint64_t> out;
  if (tokens.size() < kWindow) return out;
  out.reserve(tokens.size() - kWindow + 1);
  std::string joined;
  for (std::size_t i = 0; i + kWindow <= tokens.size(); ++i) {
    std::size_t code_points = kWindow - 1;
    for (std::size_t k = i; k < i + kWindow; ++k) code_points += tokens[k].code_points;
    if (code_points < kMinWindowCodePoints) continue;
    joined.clear();
    for (std::size_t k = i; k < i + kWindow; ++k) {
      if (k > i) joined.push_back(' ');
      joined.append(tokens[k].text);
    }
    joined.push_back(static_cast<char>(0xFF));
    out.push_back(siphash13(joined));
  }
  return out;
}

}  // namespace secret
