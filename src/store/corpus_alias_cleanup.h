#pragma once
// Alias cleanup: finds the aliases that renames and default names left behind
// (placeholders such as "Untitled (3)", and truncated forms of the title, its
// slug or the file name) and removes them, keeping every alias that some wiki
// link of the vault still uses. Notes::alias_cleanup runs it over the
// vault, as a dry run or as a rewrite.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace store {

struct AliasCleanupReport {
  std::uint64_t notes = 0;        // dry run: notes with something to remove; rewrite: notes rewritten
  std::uint64_t aliases = 0;      // aliases selected for removal in those notes
  std::uint64_t kept_linked = 0;  // selected aliases that a wiki link uses, so they stay
};

// Adds every wiki-link target of `text` to `linked`: for each "[[" the text up
// to the next "]]", cut at the first "|" or "#", trimmed and lower-cased;
// empty targets are skipped, and the search stops at a "[[" never closed.
void collect_link_targets(std::string_view text, std::unordered_set<std::string>& linked);

// The aliases (as written, in order) that the cleanup removes from one note:
// those that, trimmed and lower-cased, are not empty, not a linked name, and
// either a default name or a proper prefix of the lower-cased title, its slug
// or the file stem. Each alias that qualifies but is linked adds one to
// `kept_linked`.
std::vector<std::string> alias_removals(const std::vector<std::string>& aliases, std::string_view title,
                                        std::string_view file_stem, const std::unordered_set<std::string>& linked,
                                        std::uint64_t& kept_linked);

}  // namespace store
