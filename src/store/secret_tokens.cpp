#include "store/secret_tokens.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <cstring>

#include "base/unicode.h"
#include "store/secret_char_classes.h"
#include "store/secret_siphash.h"

namespace secret {
namespace {

constexpr std::size_t kWindow = 5;
constexpr std::size_t kMinWindowCodePoints = 24;

// The code point at `pos` of valid UTF-8, advancing `pos`.
inline char32_t decode(const unsigned char* p, std::size_t& pos) {
  unsigned char c = p[pos];
  if (c < 0x80) {
    ++pos;
    return c;
  }
  if (c < 0xE0) {
    char32_t cp = (char32_t{c} & 0x1F) << 6 | (p[pos + 1] & 0x3F);
    pos += 2;
    return cp;
  }
  if (c < 0xF0) {
    char32_t cp = (char32_t{c} & 0x0F) << 12 | (char32_t{p[pos + 1]} & 0x3F) << 6 | (p[pos + 2] & 0x3F);
    pos += 3;
    return cp;
  }
  char32_t cp = (char32_t{c} & 0x07) << 18 | (char32_t{p[pos + 1]} & 0x3F) << 12 |
                (char32_t{p[pos + 2]} & 0x3F) << 6 | (p[pos + 3] & 0x3F);
  pos += 4;
  return cp;
}

struct Token {
  std::size_t start, end;  // byte range in the scanned text
  std::size_t code_points;
};

// Each maximal run of token characters holds at most one token: it starts at
// the run's first letter or number (apostrophes and hyphens before it cannot
// start one) and, being greedy, reaches the end of the run. A later start in
// the same run would be shorter still, so a run too short there holds none.
// `valid` must be valid UTF-8.
template <class Visit>
void for_each_token(std::string_view valid, Visit&& visit) {
  const CharClasses& classes = CharClasses::get();
  const auto* p = reinterpret_cast<const unsigned char*>(valid.data());
  const std::size_t n = valid.size();
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t start = pos;
    if (!classes.is_token_start(decode(p, pos))) continue;
    std::size_t count = 1;
    std::size_t end = pos;
    while (end < n) {
      std::size_t next = end;
      if (!classes.is_token_char(decode(p, next))) break;
      end = next;
      ++count;
    }
    if (count >= 3) visit(Token{start, end, count});
    pos = end;
  }
}

// Full Unicode lower-case mapping of the whole text (root locale).
std::string lower_full(std::string_view valid) {
  std::string out;
  out.reserve(valid.size() + valid.size() / 8);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return base::to_lower(valid);
  return out;
}

// The full lower-case mapping differs from the code-point-by-code-point one
// only for capital I with dot above (which gains a combining mark that is no
// token character) and for capital sigma (whose form depends on the letters
// around it, possibly beyond the token). Texts without either can be
// tokenized first and lower-cased token by token, which is much cheaper.
bool contains_pair(std::string_view text, char lead, char trail) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, lead, static_cast<std::size_t>(end - p)));
    if (!p) return false;
    if (p + 1 < end && p[1] == trail) return true;
    ++p;
  }
  return false;
}

bool needs_full_lowering(std::string_view valid) {
  return contains_pair(valid, '\xC4', '\xB0') || contains_pair(valid, '\xCE', '\xA3');
}

void append_lower(std::string& out, std::string_view token) {
  const auto* p = reinterpret_cast<const unsigned char*>(token.data());
  std::size_t pos = 0;
  // Most tokens are ASCII: lower-case them in place in one sweep.
  const std::size_t old = out.size();
  out.resize(old + token.size());
  char* dst = out.data() + old;
  while (pos < token.size() && p[pos] < 0x80) {
    unsigned char c = p[pos];
    dst[pos++] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
  }
  if (pos == token.size()) return;
  out.resize(old + pos);
  while (pos < token.size()) {
    unsigned char c = p[pos];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      ++pos;
      continue;
    }
    base::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(decode(p, pos)))));
  }
}

// The lower-cased tokens of the text, joined by single spaces in `joined`,
// so that every five-token window is one slice of it.
struct TokenList {
  std::string joined;
  std::vector<Token> tokens;  // byte ranges in `joined`
};

TokenList lowered_tokens(std::string_view valid) {
  TokenList list;
  list.joined.reserve(valid.size());
  auto add = [&](std::string_view source, const Token& t, bool lower) {
    if (!list.joined.empty()) list.joined.push_back(' ');
    std::size_t start = list.joined.size();
    std::string_view text = source.substr(t.start, t.end - t.start);
    if (lower) {
      append_lower(list.joined, text);
    } else {
      list.joined.append(text);
    }
    list.tokens.push_back(Token{start, list.joined.size(), t.code_points});
  };
  if (needs_full_lowering(valid)) {
    const std::string lowered = lower_full(valid);
    for_each_token(lowered, [&](const Token& t) { add(lowered, t, false); });
  } else {
    for_each_token(valid, [&](const Token& t) { add(valid, t, true); });
  }
  return list;
}

}  // namespace

void init_token_pattern() { CharClasses::get(); }

std::vector<std::string> word_tokens(std::string_view text) {
  std::string repaired;
  std::string_view valid = valid_utf8(text, repaired);
  std::vector<std::string> out;
  for_each_token(valid, [&](const Token& t) { out.emplace_back(valid.substr(t.start, t.end - t.start)); });
  return out;
}

std::uint64_t window_fingerprint(std::string_view joined) { return siphash13_text(joined); }

std::vector<std::uint64_t> token_fingerprints_of_valid(std::string_view valid) {
  std::vector<std::uint64_t> out;
  TokenList list = lowered_tokens(valid);
  const std::vector<Token>& tokens = list.tokens;
  if (tokens.size() < kWindow) return out;
  out.reserve(tokens.size() - kWindow + 1);
  std::size_t code_points = kWindow - 1;
  for (std::size_t k = 0; k < kWindow - 1; ++k) code_points += tokens[k].code_points;
  for (std::size_t i = 0; i + kWindow <= tokens.size(); ++i) {
    const Token& last = tokens[i + kWindow - 1];
    code_points += last.code_points;
    if (code_points >= kMinWindowCodePoints) {
      const std::string_view window(list.joined.data() + tokens[i].start, last.end - tokens[i].start);
      out.push_back(siphash13_text(window));
    }
    code_points -= tokens[i].code_points;
  }
  return out;
}

std::vector<std::uint64_t> token_fingerprints(std::string_view text) {
  std::string repaired;
  return token_fingerprints_of_valid(valid_utf8(text, repaired));
}

}  // namespace secret
