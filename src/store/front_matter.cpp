/*
 * Splits a note's text into managed fields, kept lines and body, and puts them together again.
 * parse_frontmatter looks for the closing line first and only then gives the lines before it to
 * take_managed_line, which fills a field that is still unset or keeps the line as it stands;
 * render_frontmatter writes the result back in a fixed order. The flag readers each look at one
 * line through flag_value, and frontmatter_flag runs one of them over the kept lines. No state is
 * held between calls, and the views returned point into the caller's text.
 */
#include "store/front_matter.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "store/paths.h"

namespace store {
namespace {

// Removes every trailing CR, where split_lines removes just one, so a line "---\r\r" still closes
// a block.
std::string_view strip_trailing_cr(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Appends text to out without any CR or LF.
void append_single_line(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
}

// The key is compared untrimmed, so "id : x" or an indented "id: x" stays a kept line. A field is
// taken once even when its value is empty: after "id:" a later "id: 5" goes to the kept lines and
// fm.id stays "".
void take_managed_line(NoteFrontmatter& fm, std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view key = line.substr(0, colon);
    std::string value(base::trim(line.substr(colon + 1)));
    if (key == "id" && !fm.id) {
      fm.id = std::move(value);
      return;
    }
    if (key == "created" && !fm.created) {
      fm.created = std::move(value);
      return;
    }
    if (key == "updated" && !fm.updated) {
      fm.updated = std::move(value);
      return;
    }
    if (key == "origin" && !fm.origin) {
      fm.origin = std::move(value);
      return;
    }
    if (key == "pinned" && !fm.pinned) {
      // Any other value counts as false, so "pinned: yes" is written back as "pinned: false".
      fm.pinned = value == "true";
      return;
    }
  }
  fm.lines.emplace_back(line);
}

// Splits a flag line into its trimmed key and value when the key matches.
std::optional<std::string_view> flag_value(std::string_view line, std::string_view wanted) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // The key is trimmed here, unlike in take_managed_line, so " locked : true" is read as the flag.
  if (base::trim(line.substr(0, colon)) != wanted) return std::nullopt;
  return base::trim(line.substr(colon + 1));
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  // The loop ends once pos reaches the end, so "a\n" gives one line, while "a\n\n" gives "a" and
  // an empty line.
  while (pos < text.size()) {
    std::size_t newline = text.find('\n', pos);
    if (newline == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, newline - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = newline + 1;
  }
  return lines;
}

ParsedNote parse_frontmatter(std::string_view text) {
  ParsedNote none{std::nullopt, text};
  if (text.size() <= 3) return none;
  std::size_t opener;
  if (text.starts_with("---\n")) {
    opener = 4;
  } else if (text.starts_with("---\r\n")) {
    opener = 5;
  } else {
    return none;
  }
  std::size_t pos = opener;
  while (pos < text.size()) {
    std::size_t newline = text.find('\n', pos);
    std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    // The search starts on the line right after the opener, so "---\n---\n" is a block with no
    // fields set, which differs from having no block.
    if (strip_trailing_cr(text.substr(pos, end - pos)) == "---") {
      NoteFrontmatter fm;
      // Lines are sorted into fields only after the closing line is found, so an unclosed block
      // leaves the whole text as body. The slice stops at pos, which keeps the closing line itself
      // out of the fields.
      for (std::string_view line : split_lines(text.substr(opener, pos - opener))) {
        take_managed_line(fm, strip_trailing_cr(line));
      }
      std::string_view body = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
      return ParsedNote{std::move(fm), body};
    }
    if (newline == std::string_view::npos) break;
    pos = newline + 1;
  }
  return none;
}

std::string render_frontmatter(const NoteFrontmatter& fm, std::string_view body) {
  // These three keys and pinned are written even when unset. A missing id becomes "id: " and
  // parses back as an empty string, no longer as none; origin is left out when unset.
  std::string out = "---\nid: ";
  append_single_line(out, fm.id.value_or(""));
  out += "\ncreated: ";
  append_single_line(out, fm.created.value_or(""));
  out += "\nupdated: ";
  append_single_line(out, fm.updated.value_or(""));
  out += fm.pinned.value_or(false) ? "\npinned: true\n" : "\npinned: false\n";
  if (fm.origin) {
    out += "origin: ";
    append_single_line(out, *fm.origin);
    out += '\n';
  }
  for (const auto& line : fm.lines) {
    // A kept line that reads as three hyphens once its line breaks are gone
    // ("\r---" included) would close the block early and push the lines
    // after it into the body.
    std::string single;
    append_single_line(single, line);
    // The comparison is exact because the parser strips only line breaks before testing for a
    // closer: "--- " with a space cannot close the block and is kept.
    if (single == "---") continue;
    out += single;
    out += '\n';
  }
  out += "---\n";
  out += body;
  return out;
}

std::optional<std::string_view> frontmatter_line_key(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return line.substr(0, colon);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

base::Status append_frontmatter_field(NoteFrontmatter& fm, std::string_view key, std::string_view value) {
  if (has_line_break(key) || has_line_break(value)) {
    return base::fail("a front-matter value cannot contain a line break");
  }
  // The first ":" ends the key on reading, so the key "a:b" with value "c" would come back as key
  // "a" with value "b: c".
  if (key.empty() || key.find(':') != std::string_view::npos) {
    return base::fail(fmt::format("invalid front-matter key: {}", quoted_literal(key)));
  }
  // Lines already present are not searched, so a repeated key gives a second line. An "origin"
  // added while fm.origin is unset becomes the managed field at the next parse.
  fm.lines.push_back(fmt::format("{}: {}", key, value));
  return {};
}

std::optional<bool> frontmatter_locked(std::string_view line) {
  auto value = flag_value(line, "locked");
  if (!value) return std::nullopt;
  return *value == "true";
}

std::optional<bool> frontmatter_secure(std::string_view line) {
  auto value = flag_value(line, "secure");
  if (!value) return std::nullopt;
  // Leans the other way from the other flags: "secure:" with an empty or misspelled value still
  // marks the note secure.
  return *value != "false";
}

std::optional<bool> frontmatter_secure_context(std::string_view line) {
  auto value = flag_value(line, "secureContext");
  if (!value) return std::nullopt;
  return *value == "true";
}

std::optional<bool> frontmatter_local_ai_allowed(std::string_view line) {
  auto value = flag_value(line, "local_ai_allowed");
  if (!value) return std::nullopt;
  return *value == "true";
}

std::optional<std::string> frontmatter_secure_origin(std::string_view line) {
  auto value = flag_value(line, "secure_origin");
  if (!value) return std::nullopt;
  return std::string(*value);
}

bool frontmatter_flag(const std::vector<std::string>& lines, std::optional<bool> (*reader)(std::string_view)) {
  for (const auto& line : lines) {
    // A line about another key counts as false here. One setting line is enough, so a later
    // "locked: false" does not undo an earlier "locked: true".
    if (reader(line).value_or(false)) return true;
  }
  return false;
}

std::string_view drop_leading_line_break(std::string_view body) {
  if (body.starts_with("\r\n")) return body.substr(2);
  if (body.starts_with('\n')) return body.substr(1);
  return body;
}

std::vector<std::string_view> frontmatter_list_items(std::string_view value) {
  // The length test keeps a lone "[" from being treated as a pair. The value is not trimmed first,
  // so " [a]" keeps its brackets inside the item.
  if (value.size() >= 2 && value.front() == '[' && value.back() == ']') value = value.substr(1, value.size() - 2);
  std::vector<std::string_view> items;
  std::size_t pos = 0;
  // With "<=" the text after the last comma is an item too: "a," gives "a" and "", and an empty
  // value gives one empty item.
  while (pos <= value.size()) {
    std::size_t comma = value.find(',', pos);
    if (comma == std::string_view::npos) comma = value.size();
    items.push_back(base::trim(value.substr(pos, comma - pos)));
    pos = comma + 1;
  }
  return items;
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  return text;
}

}  // namespace store
