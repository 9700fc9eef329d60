#include "store/secret_patterns.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <memory>
#include <string>
#include <vector>

#include "store/secret_char_classes.h"

namespace store::secret {
namespace {

// RE2's \b and \d are ASCII-only, so the Unicode word boundary is spelled out
// with explicit classes: a boundary before a word character is the start of
// the text or a non-word character, and after one the end of the text or a
// non-word character. Only presence matters, so consuming the neighbour is
// harmless.
std::vector<std::string> pattern_sources() {
  const CharClasses& classes = CharClasses::get();
  const std::string before = fmt::format("(?:\\A|[^{}])", classes.word_ranges());
  const std::string after = fmt::format("(?:\\z|[^{}])", classes.word_ranges());
  const std::string d = fmt::format("[{}]", classes.digit_ranges());
  return {
      // 1. PEM private key header, any key type.
      R"(-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----)",
      // 2. OpenPGP armour header, any block type.
      R"(-----BEGIN PGP )",
      // 3. AI model provider API key.
      R"(sk-ant-[A-Za-z0-9_\-]{16})",
      // 4. Payment service secret, publishable and restricted keys.
      before + R"((?:sk|pk|rk)_[A-Za-z0-9]{20})",
      // 5. Code host fine-grained personal access token.
      R"(github_pat_[A-Za-z0-9_]{20})",
      // 6. Code host OAuth, user, server and refresh tokens.
      before + R"(gh[pousr]_[A-Za-z0-9]{20})",
      // 7. Cloud platform API key.
      R"(AIza[A-Za-z0-9_\-]{20})",
      // 8. Team-chat bot, user, app, refresh and session tokens.
      before + R"(xox[abprs]-[A-Za-z0-9\-]{10})",
      // 9. Webhook signing secret.
      R"(whsec_[A-Za-z0-9+/]{16})",
      // 10. Compact web token: base64url of `{"`, then three dotted parts.
      before + R"(eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{6,})",
      // 11. Identity number laid out like a US social security number.
      before + fmt::format("{0}{{3}}-{0}{{2}}-{0}{{4}}", d) + after,
      // 12. Card number grouped 4-6-5.
      before + fmt::format("{0}{{4}}[ \\-]{0}{{6}}[ \\-]{0}{{5}}", d) + after,
      // 13. Card number grouped 4-4-4-4.
      before + fmt::format("{0}{{4}}(?:[ \\-]{0}{{4}}){{3}}", d) + after,
  };
}

RE2::Options pattern_options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(true);
  options.set_never_capture(true);
  options.set_log_errors(false);
  // The Unicode classes make a large automaton; give the lazily built DFA
  // room so it rarely has to fall back.
  options.set_max_mem(64 << 20);
  return options;
}

// The set answers every check in one pass; the single patterns are only
// for naming which one matched and for the set's fallback. Each list is
// compiled on its first use: compiling the Unicode classes is costly (it
// was most of a short command-line search), and most runs need the set
// alone.
struct PatternSet {
  std::unique_ptr<RE2::Set> all;  // null when the set could not be compiled
  std::vector<bool> added;        // per source: whether it compiled
};

const PatternSet& pattern_set() {
  static const PatternSet compiled = [] {
    PatternSet p;
    p.all = std::make_unique<RE2::Set>(pattern_options(), RE2::UNANCHORED);
    for (const std::string& source : pattern_sources()) p.added.push_back(p.all->Add(source, nullptr) >= 0);
    if (!p.all->Compile()) p.all.reset();
    return p;
  }();
  return compiled;
}

// The patterns that compiled, in list order (a pattern that fails to compile
// is left out of the list).
const std::vector<std::unique_ptr<RE2>>& single_patterns() {
  static const std::vector<std::unique_ptr<RE2>> compiled = [] {
    const std::vector<bool>& added = pattern_set().added;
    const std::vector<std::string> sources = pattern_sources();
    std::vector<std::unique_ptr<RE2>> each;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      auto re = std::make_unique<RE2>(sources[i], pattern_options());
      if (re->ok() && i < added.size() && added[i]) each.push_back(std::move(re));
    }
    return each;
  }();
  return compiled;
}

// Whether `text` holds what every pattern needs at the least: one of their
// fixed pieces, or, for the numbers, three ASCII digits in a row. Text with
// any byte beyond ASCII may hold digits of other scripts and always goes to
// the patterns. A note without any of these is answered without compiling
// the set, which costs more than a short command-line run's whole search.
bool may_hold_secret_shape(std::string_view text) {
  static constexpr std::string_view kPieces[] = {
      "-----BEGIN ", "sk-ant-", "sk_", "pk_", "rk_", "github_pat_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_",
      "AIza",        "xox",     "whsec_", "eyJ",
  };
  for (std::string_view piece : kPieces) {
    if (text.find(piece) != std::string_view::npos) return true;
  }
  int digits_in_a_row = 0;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    digits_in_a_row = (c >= '0' && c <= '9') ? digits_in_a_row + 1 : 0;
    if (digits_in_a_row == 3) return true;
  }
  return false;
}

}  // namespace

void init_secret_patterns() { pattern_set(); }

std::optional<int> first_secret_pattern(std::string_view text) {
  const auto& each = single_patterns();
  for (std::size_t i = 0; i < each.size(); ++i) {
    if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *each[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

bool matches_secret_pattern(std::string_view text) {
  if (!may_hold_secret_shape(text)) return false;
  const PatternSet& p = pattern_set();
  if (p.all) {
    RE2::Set::ErrorInfo info{};
    if (p.all->Match(re2::StringPiece(text.data(), text.size()), nullptr, &info)) return true;
    if (info.kind == RE2::Set::kNoError) return false;
  }
  // The set's automaton ran out of memory: single patterns fall back to the
  // slower linear-time engine on their own, so nothing goes unchecked.
  return first_secret_pattern(text).has_value();
}

}  // namespace store::secret
