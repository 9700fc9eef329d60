#pragma once
// The watchlist note (`wiki/reference/watchlist.md`): its generated front
// matter, the removal of a leading front matter block, the counting of its
// sections and topics, and the process-wide table a development build may
// keep watchlist edits in instead of the vault (never written to disk).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brief {

inline constexpr std::string_view kWatchlistRel = "wiki/reference/watchlist.md";

// The text without a leading block "---\n … \n---\n" whose closing line
// stands at or after byte 4; a text with any CRLF line end, or without a
// closing line, comes back unchanged.
std::string strip_front_matter(std::string_view text);

// "---\nsummary: Orlet watchlist topics and lenses\ntags: [orlet, watchlist]\n
// updated: {date}\n---\n" and the body without its leading CR and LF bytes.
std::string watchlist_with_front_matter(std::string_view date, std::string_view body);

struct WatchlistCounts {
  std::uint64_t sections = 0;
  std::uint64_t topics = 0;
};
// "## " headings other than "Brief preferences" (any case), and table rows
// other than the header (first cell "Watch" or empty) and the separator.
WatchlistCounts watchlist_counts(std::string_view text);

// The development table, keyed by vault root compared as paths. A poisoned
// lock stores and finds nothing.
void set_dev_watchlist(const std::filesystem::path& root, std::string text);
std::optional<std::string> dev_watchlist(const std::filesystem::path& root);

}  // namespace brief
