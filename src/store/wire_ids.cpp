/*
 * Splits and joins wire ids at the colon, and derives root ids for linked vaults. Derived ids hold
 * just a-z, 0-9 and "-", so they pass is_valid_root_id and survive a split.
 */
#include "store/wire_ids.h"

#include <fmt/format.h>

#include <algorithm>

namespace store {

bool is_valid_root_id(std::string_view id) { return !id.empty() && id.find(':') == std::string_view::npos; }

std::pair<std::string, std::string> split_root_id(std::string_view wire_id) {
  std::size_t colon = wire_id.find(':');
  if (colon == std::string_view::npos) return {std::string(kDefaultRootId), std::string(wire_id)};
  // Later colons stay in the item: "work:a:b" gives "work" and "a:b".
  return {std::string(wire_id.substr(0, colon)), std::string(wire_id.substr(colon + 1))};
}

std::string compose_root_id(std::string_view root_id, std::string_view item_id) {
  if (root_id == kDefaultRootId) return std::string(item_id);
  return fmt::format("{}:{}", root_id, item_id);
}

std::string linked_root_id(const std::vector<std::string>& known_ids, std::string_view name) {
  std::string mapped;
  for (char c : name) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      mapped += c;
    } else if (c >= 'A' && c <= 'Z') {
      mapped += static_cast<char>(c - 'A' + 'a');
    } else if (mapped.empty() || mapped.back() != '-') {
      // Each byte of a multi-byte character maps to "-" too; runs collapse.
      mapped += '-';
    }
  }
  std::size_t first = mapped.find_first_not_of('-');
  // Collapsing leaves at most one "-" at each end: "(My Notes)" maps to "-my-notes-", where first
  // is 1 and the last kept index 8, so 8 characters remain.
  std::string base =
      first == std::string::npos ? std::string() : mapped.substr(first, mapped.find_last_not_of('-') - first + 1);
  if (base.empty()) base = "brain";
  auto taken = [&](const std::string& id) {
    return id == kDefaultRootId || std::find(known_ids.begin(), known_ids.end(), id) != known_ids.end();
  };
  if (!taken(base)) return base;
  // Ends because known_ids is finite: with "work" and "work-2" known, "work-3" is returned.
  for (unsigned n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", base, n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace store
