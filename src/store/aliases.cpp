/*
 * Reads alias lists from front matter lines, extends them for display and rewrites them when a
 * note is retitled. Both note_aliases and maintain_aliases start from frontmatter_aliases and pass
 * further names through add_alias, which trims them and drops repeats. Names already in the block
 * do not go through add_alias, so their spelling and any repeats among them survive. Only
 * maintain_aliases changes the block it is given.
 */
#include "store/aliases.h"

#include "base/json.h"
#include "base/unicode.h"
#include "store/front_matter.h"
#include "store/titles.h"

namespace store {
namespace {

// The first spelling wins: with "Plan" listed, "plan" is not added. Only ASCII letters are folded,
// so "É" and "é" count as different names.
void add_alias(std::vector<std::string>& list, std::string_view candidate) {
  std::string_view trimmed = base::trim(candidate);
  if (trimmed.empty()) return;
  for (const auto& existing : list) {
    if (base::ascii_iequals(existing, trimmed)) return;
  }
  list.emplace_back(trimmed);
}

std::optional<std::vector<std::string>> json_string_array(std::string_view value) {
  // With exceptions turned off, malformed text comes back as a discarded value instead of
  // throwing.
  auto parsed = base::Json::parse(value, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : parsed) {
    // One item that is not a string rejects the whole array, and the caller then splits the text
    // at commas instead.
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

bool is_exact_key(std::string_view line, std::string_view key) {
  auto found = frontmatter_line_key(line);
  return found && *found == key;
}

bool prefix_related(std::string_view a, std::string_view b) {
  std::string x = base::to_lower(base::trim(a));
  std::string y = base::to_lower(base::trim(b));
  // Every string starts with the empty one, so without this test a blank title would be related to
  // any other.
  if (x.empty() || y.empty()) return false;
  return x.starts_with(y) || y.starts_with(x);
}

// "slug" alone or followed by " (N)".
bool is_slug_or_numbered(std::string_view stem, std::string_view slug) {
  if (!stem.starts_with(slug)) return false;
  std::string_view rest = stem.substr(slug.size());
  if (rest.empty()) return true;
  // The shortest accepted ending is " (2)", four characters; " ()" has three and is refused. For "
  // (12)" the loop below sees just "12".
  if (!rest.starts_with(" (") || !rest.ends_with(")") || rest.size() < 4) return false;
  for (char c : rest.substr(2, rest.size() - 3)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> frontmatter_aliases(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (!is_exact_key(line, "aliases")) continue;
    std::string_view value = base::trim(std::string_view(line).substr(line.find(':') + 1));
    // The first aliases line decides even when it is empty; later ones are not consulted.
    if (value.empty()) return {};
    if (auto list = json_string_array(value)) return *list;
    std::vector<std::string> out;
    for (std::string_view item : frontmatter_list_items(value)) {
      if (std::string_view alias = strip_quotes(item); !alias.empty()) out.emplace_back(alias);
    }
    return out;
  }
  return {};
}

std::optional<std::string> stem_without_id_tail(std::string_view stem, std::string_view note_id) {
  auto code_points = base::decode_utf8(note_id);
  // Counts code points, so a multi-byte character is never cut, and a shorter id is used whole. An
  // id ending in "ABCDEF" turns the stem "plan-abcdef" into "plan", while "plan-ABCDEF" does not
  // match because the stem is not lower-cased.
  std::size_t keep = std::min<std::size_t>(6, code_points.size());
  std::u32string last(code_points.end() - static_cast<std::ptrdiff_t>(keep), code_points.end());
  std::string tail = "-" + base::to_lower(base::encode_utf8(last));
  if (stem.size() > tail.size() && stem.ends_with(tail)) return std::string(stem.substr(0, stem.size() - tail.size()));
  return std::nullopt;
}

std::vector<std::string> note_aliases(const std::filesystem::path& note_path, std::string_view title,
                                      std::string_view note_id, const std::vector<std::string>& lines) {
  std::vector<std::string> list = frontmatter_aliases(lines);
  std::string stem = file_stem_title(note_path);
  add_alias(list, stem);
  add_alias(list, title_slug(title));
  if (auto bare = stem_without_id_tail(stem, note_id)) add_alias(list, *bare);
  return list;
}

base::Status maintain_aliases(NoteFrontmatter& frontmatter, const std::filesystem::path& note_path,
                              std::string_view old_title, std::string_view new_title, std::string_view note_id) {
  std::vector<std::string> list;
  for (auto& alias : frontmatter_aliases(frontmatter.lines)) {
    if (!is_untitled_name(alias)) list.push_back(std::move(alias));
  }
  // "Plan" to "Plan 2025" is related, so the old title is not added; "Plan" to "Budget" adds
  // "Plan" and its slug. An unchanged, non-blank title is related to itself, so a stem that equals
  // its slug is not added either.
  bool related = prefix_related(old_title, new_title);
  if (old_title != new_title && !related && !is_untitled_name(old_title)) {
    add_alias(list, old_title);
    add_alias(list, title_slug(old_title));
  }
  std::string stem = file_stem_title(note_path);
  bool stem_is_old_slug = related && is_slug_or_numbered(stem, title_slug(old_title));
  if (!is_untitled_name(stem) && !stem_is_old_slug) add_alias(list, stem);
  if (auto bare = stem_without_id_tail(stem, note_id)) add_alias(list, *bare);

  // Runs after the old list has been read, and removes every aliases line so that at most one
  // remains.
  std::erase_if(frontmatter.lines, [](const std::string& line) { return is_exact_key(line, "aliases"); });
  if (list.empty()) return {};
  std::string json;
  try {
    json = base::compact(base::Json(list));
  } catch (const std::exception& error) {
    // The old aliases lines are already gone from the caller's block when this failure is
    // returned.
    return base::fail(error.what());
  }
  frontmatter.lines.insert(frontmatter.lines.begin(), "aliases: " + json);
  return {};
}

}  // namespace store
