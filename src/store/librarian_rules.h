#pragma once
// The user's Librarian rules, the object "librarianRules" of a vault's
// `.velkin/settings.json`: person groups (offered to filing as areas
// people/<group>), secure keywords (a note whose title or file name holds one
// as whole words counts as secure) and free-text filing rules for the model.
// Every list is cleaned and capped, so a hand-edited file cannot flood a
// prompt or name an unusable folder. The store reads the rules for the secure
// keywords its writers and readers honour; the organizer for the rest.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace store::librarian_rules {

inline constexpr std::size_t kMaxGroups = 20;
inline constexpr std::size_t kMaxGroupChars = 40;
inline constexpr std::size_t kMaxSecureKeywords = 50;
inline constexpr std::size_t kMaxSecureKeywordChars = 40;
inline constexpr std::size_t kMaxFilingRules = 20;
inline constexpr std::size_t kMaxFilingRuleChars = 200;

struct LibrarianRules {
  std::vector<std::string> secure_keywords;
  std::vector<std::string> groups{"Family", "Friends", "Work", "Acquaintances"};
  std::vector<std::string> filing;

  // Reads the rules from the raw bytes of a settings file. Never fails: text
  // that is not a JSON object, or lacks a "librarianRules" object, gives the
  // default rules.
  static LibrarianRules from_config(std::string_view settings_bytes);

  bool operator==(const LibrarianRules&) const = default;
};

// Cleans one rules list: only string entries count; each is trimmed of
// Unicode white space; empty entries, entries of more than `max_chars`
// characters (dropped whole, never cut) and entries equal to an earlier kept
// one with ASCII letters folded are skipped; at most `max_count` are kept.
// A missing value (nullptr) or one that is not an array gives an empty list.
std::vector<std::string> sanitize_list(const base::Json* value, std::size_t max_count, std::size_t max_chars);

// Whether a trimmed group name can serve as a folder name: non-empty, at most
// 40 characters, no "/", ":", "\", "..", no line break or other control
// character, and not starting with "_" or ".".
bool is_usable_group_name(std::string_view name);

}  // namespace store::librarian_rules
