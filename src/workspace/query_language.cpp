/*
 * Turns a query string into field clauses and tests a note against them one clause at a time.
 * tokenize_query splits the text and removes the quotes, parse_query_clause makes each token a
 * field, an operator and a value, and parse_query stops at the first error. On the other side
 * note_field_values gathers a note's front matter, listing data and body into lists of strings
 * keyed by the same field names. clause_matches then compares one clause with those lists; it
 * relies on the parser having admitted ordering operators only for dates.
 */
#include "workspace/query_language.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

#include "base/unicode.h"
#include "store/front_matter.h"

namespace workspace {
namespace {

constexpr std::string_view kNoClause = "query must contain at least one clause";

// Names a clause may use (lower-cased) and the field each stands for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kFields{{
    {"id", "id"},           {"title", "title"},     {"created", "created"}, {"updated", "updated"},
    {"pinned", "pinned"},   {"locked", "locked"},   {"aliases", "aliases"}, {"alias", "aliases"},
    {"links", "links"},     {"link", "links"},      {"owner", "owner"},     {"summary", "summary"},
    {"shelf", "shelf"},     {"reach", "reach"},     {"path", "path"},       {"text", "text"},
    {"area", "area"},       {"tags", "tags"},       {"tag", "tags"},        {"view_tag", "view_tag"},
    {"view", "view_tag"},   {"filename", "filename"}, {"file", "filename"},
}};

// The metadata fields that full-text clauses search besides title and body.
constexpr std::array<std::string_view, 8> kTextFields{"aliases", "area",  "summary", "tags",
                                                      "links",   "shelf", "reach",   "view_tag"};

// The caller passes the name already lower-cased; aliases collapse here, so "tag" and "tags" look
// up the same list of note values.
std::optional<std::string_view> canonical_field(std::string_view lowered) {
  if (lowered.empty()) return std::nullopt;
  for (const auto& [name, field] : kFields) {
    if (name == lowered) return field;
  }
  return std::nullopt;
}

bool is_iso_date(std::string_view value) {
  if (value.size() != 10 || value[4] != '-' || value[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (value[i] < '0' || value[i] > '9') return false;
  }
  int month = (value[5] - '0') * 10 + (value[6] - '0');
  int day = (value[8] - '0') * 10 + (value[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The first `count` code points of the text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) base::next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

// Plain byte comparison gives date order because both sides are written YYYY-MM-DD with leading
// zeros: "2024-09-30" sorts before "2024-10-01". The last return serves ">=".
bool ordered(std::string_view op, std::string_view left, std::string_view right) {
  int cmp = left.compare(right);
  if (op == "<") return cmp < 0;
  if (op == ">") return cmp > 0;
  if (op == "<=") return cmp <= 0;
  return cmp >= 0;
}

}  // namespace

// Quotes group text without ending a token: title:"a b" tag:x gives the two tokens title:a b and
// tag:x. An empty pair of quotes adds nothing, so a query of just "" fails like a blank one.
base::Result<std::vector<std::string>> tokenize_query(std::string_view query) {
  std::string_view text = base::trim(query);
  if (text.empty()) return base::fail(std::string(kNoClause));
  std::vector<std::string> tokens;
  std::string current;
  std::optional<char32_t> quote;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = base::next_code_point(text, pos);
    // The backslash is handled before the quotes, so an escaped quote or space is taken literally
    // inside and outside quotes. One at the very end of the text stands for itself.
    if (cp == U'\\') {
      if (pos >= text.size()) {
        current += '\\';
        break;
      }
      std::size_t next = pos;
      base::next_code_point(text, pos);
      current.append(text.substr(next, pos - next));
      continue;
    }
    if (quote) {
      if (cp == *quote) {
        quote.reset();
      } else {
        current.append(text.substr(start, pos - start));
      }
      continue;
    }
    if (cp == U'\'' || cp == U'"') {
      quote = cp;
    } else if (base::is_whitespace(cp)) {
      if (!current.empty()) tokens.push_back(std::exchange(current, {}));
    } else {
      current.append(text.substr(start, pos - start));
    }
  }
  if (quote) return base::fail("unterminated quote in query");
  if (!current.empty()) tokens.push_back(std::move(current));
  if (tokens.empty()) return base::fail(std::string(kNoClause));
  return tokens;
}

// Only the first colon separates, so text:a:b searches for "a:b". A token without a colon becomes
// a substring search over the text field.
base::Result<QueryClause> parse_query_clause(std::string_view token) {
  std::size_t colon = token.find(':');
  if (colon == std::string_view::npos) return QueryClause{.field = "text", .op = "~", .value = std::string(token)};
  if (colon == 0) return base::fail("a query field must not be empty");
  std::string lowered = base::to_lower(token.substr(0, colon));
  auto field = canonical_field(lowered);
  if (!field) return base::fail(fmt::format("unknown query field: {}", lowered));
  std::string_view rest = token.substr(colon + 1);
  // A view into the token; copied into the clause at the end.
  std::string_view op = "=";
  // The two-character operators are tried first; otherwise ">=2024-01-01" would be read as ">"
  // with the value "=2024-01-01".
  if (rest.starts_with(">=") || rest.starts_with("<=") || rest.starts_with("!=")) {
    op = rest.substr(0, 2);
    rest.remove_prefix(2);
  } else if (!rest.empty() && std::string_view("<>=~").find(rest.front()) != std::string_view::npos) {
    op = rest.substr(0, 1);
    rest.remove_prefix(1);
  }
  std::string_view value = base::trim(rest);
  if (value.empty()) return base::fail(fmt::format("query field {} needs a value", lowered));
  // An operator character still in front means a malformed operator: "title:!x" and "title:=>x"
  // both end here.
  if (std::string_view("<>!=~").find(value.front()) != std::string_view::npos) {
    return base::fail(fmt::format("invalid query operator for {}", lowered));
  }
  bool dated = *field == "created" || *field == "updated";
  if ((op == "<" || op == ">" || op == "<=" || op == ">=") && !dated) {
    return base::fail("ordering is supported only for created and updated");
  }
  // This holds for every operator on a date field, so "created:~2024" is refused as well.
  if (dated && !is_iso_date(value)) return base::fail(fmt::format("{} needs an ISO YYYY-MM-DD value", *field));
  // The text field holds whole titles and bodies, so a plain "text:word" is turned into a
  // substring search instead of an equality test.
  if (*field == "text" && op == "=") op = "~";
  return QueryClause{.field = std::string(*field), .op = std::string(op), .value = std::string(value)};
}

base::Result<std::vector<QueryClause>> parse_query(std::string_view query) {
  auto tokens = tokenize_query(query);
  if (!tokens) return base::fail(tokens.error());
  std::vector<QueryClause> clauses;
  for (const auto& token : *tokens) {
    auto clause = parse_query_clause(token);
    if (!clause) return base::fail(clause.error());
    clauses.push_back(std::move(*clause));
  }
  return clauses;
}

// A bracketed list drops its empty items, whereas a scalar always yields exactly one value, even
// an empty one.
std::vector<std::string> front_matter_values(std::string_view value) {
  std::vector<std::string> values;
  if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
    for (std::string_view item : store::frontmatter_list_items(value)) {
      item = base::trim(store::strip_quotes(item));
      if (!item.empty()) values.emplace_back(item);
    }
    return values;
  }
  values.emplace_back(base::trim(store::strip_quotes(value)));
  return values;
}

// A dot in first place does not start an extension: "a/b.tar.gz" gives "b.tar", but ".env" stays
// whole.
std::string file_stem_of(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

// The raw front matter lines go in first and the derived values are written over them, so a line
// such as "path: x" cannot replace the note's real path. This order must stay.
FieldValues note_field_values(const QueryNote& note) {
  FieldValues values;
  auto parsed = store::parse_frontmatter(note.text);
  if (parsed.frontmatter) {
    for (const auto& line : parsed.frontmatter->lines) {
      std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) continue;
      std::string_view key = std::string_view(line).substr(0, colon);
      // Keys with white space around them are skipped, which leaves out indented lines of nested
      // YAML.
      if (base::trim(key).size() != key.size()) continue;
      std::string_view value = base::trim(std::string_view(line).substr(colon + 1));
      values[std::string(key)] = value.empty() ? std::vector<std::string>{} : front_matter_values(value);
    }
  }
  const store::NoteFrontmatter* managed = parsed.frontmatter ? &*parsed.frontmatter : nullptr;
  values["id"] = {managed && managed->id ? *managed->id : note.listing_id};
  // The raw dates are dropped so that only those the store has parsed count. They are cut to ten
  // characters, "2024-05-01T10:00" to "2024-05-01", to compare equal with a query's date.
  values.erase("created");
  values.erase("updated");
  if (managed && managed->created) values["created"] = {first_chars(*managed->created, 10)};
  if (managed && managed->updated) values["updated"] = {first_chars(*managed->updated, 10)};
  // The value is present even without front matter, so "pinned:false" finds notes that never
  // mention it.
  values["pinned"] = {managed && managed->pinned.value_or(false) ? "true" : "false"};
  values["title"] = {note.title};
  values["path"] = {note.rel};
  values["filename"] = {file_stem_of(note.rel)};
  std::string metadata;
  bool first = true;
  for (std::string_view field : kTextFields) {
    auto found = values.find(std::string(field));
    if (found == values.end()) continue;
    for (const auto& value : found->second) {
      if (!first) metadata += '\n';
      metadata += value;
      first = false;
    }
  }
  // Title, body and metadata stay separate values, so a substring match cannot run from one into
  // the next.
  values["text"] = {note.title, std::string(parsed.body), std::move(metadata)};
  return values;
}

// A missing field counts as an empty list: "!=" then matches, and every other operator fails. With
// the tags a and b, "tag:!=a" fails because one equal value is enough to rule the note out.
bool clause_matches(const QueryClause& clause, const FieldValues& values) {
  static const std::vector<std::string> kNone;
  auto found = values.find(clause.field);
  const auto& list = found == values.end() ? kNone : found->second;
  if (clause.op == "=" || clause.op == "!=" || clause.op == "~") {
    std::string wanted = base::to_lower(clause.value);
    bool any = false;
    for (const auto& value : list) {
      std::string lowered = base::to_lower(value);
      any = clause.op == "~" ? lowered.find(wanted) != std::string::npos : lowered == wanted;
      if (any) break;
    }
    return clause.op == "!=" ? !any : any;
  }
  // Ordering looks at the first value alone, which suffices because the date fields hold at most
  // one.
  return !list.empty() && ordered(clause.op, list.front(), clause.value);
}

}  // namespace workspace
