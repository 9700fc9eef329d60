/*
 * Turns a page into plain text in two passes: pattern replacements over one working string, then a
 * line-by-line clean-up of what is left. The replacements depend on their order, since each one
 * works on the output of the one before. Markup goes before any entity is decoded, so decoded
 * angle brackets stay in the text as words.
 */
#include "web/html_text.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdint>

#include "base/unicode.h"

namespace web {
namespace {

struct HtmlPatterns {
  // The lazy `.*?` stops at the first closing tag, so text between two scripts survives. An
  // element that is not closed does not match here; only its tag is removed later.
  RE2 script{R"((?is)<script\b[^>]*>.*?</script>)"};
  RE2 style{R"((?is)<style\b[^>]*>.*?</style>)"};
  // The `\b` after the name keeps longer names out: "<pre>" is not taken for "p", nor "<link>" for
  // "li".
  RE2 block{R"((?is)<\s*/?\s*(br|p|div|li|tr|h[1-6]|ul|ol|section|article|header|footer|nav|main)\b[^>]*>)"};
  RE2 tag{R"((?s)<[^>]+>)"};
  RE2 numeric{R"(&#(x?[0-9A-Fa-f]+);)"};
};

const HtmlPatterns& patterns() {
  static const HtmlPatterns compiled;
  return compiled;
}

// `from` must not be empty: it would match at `pos` without moving it, and the loop would not end.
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

// The character a numeric reference names, or nothing when the number is
// not a Unicode scalar value (or does not fit 32 bits).
std::optional<char32_t> referenced_character(std::string_view digits) {
  std::uint32_t value = 0;
  int base = 10;
  if (!digits.empty() && digits.front() == 'x') {
    digits.remove_prefix(1);
    base = 16;
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The pattern lets hex digits through without an "x", so "&#4F;" gets here as decimal; parsing
  // stops at the "F" and the reference is refused. "x41" is read in base 16 as 65, an "A".
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

std::string decode_numeric_references(const std::string& text) {
  const RE2& re = patterns().numeric;
  re2::StringPiece input(text);
  re2::StringPiece groups[2];
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
    auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    out.append(text, pos, start - pos);
    if (auto c = referenced_character(std::string_view(groups[1].data(), groups[1].size()))) base::append_utf8(out, *c);
    pos = start + groups[0].size();
  }
  // A match is at least four characters long and moves `pos`, so 0 means that nothing was found.
  if (pos == 0) return text;
  out.append(text, pos, std::string::npos);
  return out;
}

// One line with its white space runs collapsed to single spaces and trimmed.
std::string collapse_line(std::string_view line) {
  std::string out;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  // Copies the word that ends before `end`, with one space ahead of it unless it is the first. "
  // a   b " therefore gives "a b".
  auto flush = [&](std::size_t end) {
    if (word_start == std::string_view::npos) return;
    if (!out.empty()) out += ' ';
    out.append(line.substr(word_start, end - word_start));
    word_start = std::string_view::npos;
  };
  while (pos < line.size()) {
    std::size_t at = pos;
    char32_t c = base::next_code_point(line, pos);
    if (base::is_whitespace(c)) {
      flush(at);
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  flush(line.size());
  return out;
}

}  // namespace

std::string html_to_text(std::string_view page) {
  const HtmlPatterns& p = patterns();
  std::string text(page);
  // Must precede the general tag pattern, which would remove only the tags and leave the script
  // source as text.
  RE2::GlobalReplace(&text, p.script, " ");
  RE2::GlobalReplace(&text, p.style, " ");
  RE2::GlobalReplace(&text, p.block, "\n");
  RE2::GlobalReplace(&text, p.tag, "");
  replace_all(text, "&lt;", "<");
  replace_all(text, "&gt;", ">");
  replace_all(text, "&quot;", "\"");
  replace_all(text, "&#39;", "'");
  replace_all(text, "&#x27;", "'");
  replace_all(text, "&apos;", "'");
  replace_all(text, "&nbsp;", " ");
  text = decode_numeric_references(text);
  replace_all(text, "&amp;", "&");

  std::string out;
  out.reserve(text.size());
  bool last_empty = false;
  std::string_view rest = text;
  while (true) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string collapsed = collapse_line(line);
    if (!collapsed.empty()) {
      out += collapsed;
      out += '\n';
      last_empty = false;
    } else if (!last_empty) {
      // Only the first of several empty lines is written: "a", "", "", "b" becomes "a", one empty
      // line, "b".
      out += '\n';
      last_empty = true;
    }
    // Must come before the removal below: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::string(base::trim(out));
}

}  // namespace web
