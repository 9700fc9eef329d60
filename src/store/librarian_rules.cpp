/*
 * Turns the bytes of a settings file into a rules value that can be used without further checks.
 * from_config starts from the defaults and replaces a list only once the enclosing objects prove
 * to be of the right type. All lists pass through sanitize_list, and group names then also through
 * is_usable_group_name.
 */
#include "store/librarian_rules.h"
#include "base/json.h"

#include "base/strict_json.h"
#include "base/unicode.h"

namespace store::librarian_rules {

std::vector<std::string> sanitize_list(const base::Json* value, std::size_t max_count, std::size_t max_chars) {
  std::vector<std::string> kept;
  if (value == nullptr || !value->is_array()) return kept;
  for (const base::Json& element : *value) {
    // The cap counts kept entries, so skipped ones before it do not use up places.
    if (kept.size() >= max_count) break;
    if (!element.is_string()) continue;
    std::string_view entry = base::trim(element.get_ref<const std::string&>());
    // Length is measured in code points after trimming, so neither surrounding white space nor
    // multi-byte letters count against an entry.
    if (entry.empty() || base::code_point_count(entry) > max_chars) continue;
    bool repeated = false;
    for (const std::string& earlier : kept) repeated = repeated || base::ascii_iequals(earlier, entry);
    if (repeated) continue;
    kept.emplace_back(entry);
  }
  return kept;
}

bool is_usable_group_name(std::string_view name) {
  std::string_view trimmed = base::trim(name);
  if (trimmed.empty() || base::code_point_count(trimmed) > kMaxGroupChars) return false;
  if (trimmed.find_first_of("/:\\") != std::string_view::npos) return false;
  // Two dots are refused anywhere in the name, so "a..b" fails as well as "..".
  if (trimmed.find("..") != std::string_view::npos) return false;
  if (trimmed.front() == '_' || trimmed.front() == '.') return false;
  // A group becomes part of a folder path and of an `area` front-matter
  // value: a line break or other control character would corrupt either.
  for (unsigned char c : trimmed) {
    // Bytes of multi-byte UTF-8 characters are 0x80 or higher and pass; reading them as unsigned
    // keeps them from looking negative and so below 0x20.
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

LibrarianRules LibrarianRules::from_config(std::string_view settings_bytes) {
  LibrarianRules rules;
  base::Result<base::Json> parsed = base::parse_strict(settings_bytes);
  if (!parsed || !parsed->is_object()) return rules;
  auto found = parsed->find("librarianRules");
  if (found == parsed->end() || !found->is_object()) return rules;
  const base::Json& config = *found;

  auto member = [](const base::Json& object, const char* key) -> const base::Json* {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  };

  const base::Json* people = member(config, "people");
  // An absent, empty or non-object `people` leaves the default groups in place. So does one with
  // neither the mode "simple" nor a `groups` member.
  if (people != nullptr && people->is_object() && !people->empty()) {
    const base::Json* mode = member(*people, "mode");
    if (mode != nullptr && mode->is_string() && mode->get_ref<const std::string&>() == "simple") {
      rules.groups.clear();
    } else if (const base::Json* groups = member(*people, "groups"); groups != nullptr) {
      // The cap applies before the folder-name check: unusable names among
      // the first twenty reduce the count.
      rules.groups.clear();
      // With 21 distinct valid strings of which the first is "_x", the list is cut to 20 and "_x"
      // then falls out: 19 groups remain and the 21st is not taken up. A `groups` that is not an
      // array gives no groups, not the defaults.
      for (std::string& group : sanitize_list(groups, kMaxGroups, kMaxGroupChars)) {
        if (is_usable_group_name(group)) rules.groups.push_back(std::move(group));
      }
    }
  }
  rules.secure_keywords = sanitize_list(member(config, "secureKeywords"), kMaxSecureKeywords, kMaxSecureKeywordChars);
  rules.filing = sanitize_list(member(config, "filing"), kMaxFilingRules, kMaxFilingRuleChars);
  return rules;
}

}  // namespace store::librarian_rules
