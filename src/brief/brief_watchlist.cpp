/*
 * Handles the watchlist as Markdown text: it removes or adds the front matter and counts headings
 * and table rows without a full Markdown parser. A separate process-wide table, guarded by a
 * mutex, holds development texts by vault path.
 */
#include "brief/brief_watchlist.h"

#include <map>

#include "base/poison_mutex.h"
#include "base/unicode.h"
#include "brief/brief_text.h"

namespace brief {

namespace {

std::string_view strip_chars(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Splits a table line into trimmed cells and accepts it when it has at least two, a non-empty
// first cell other than "watch", and is no separator. "| Rust | news |" counts; "| Watch | Why |"
// and "|:---|---:|" do not.
bool is_topic_row(std::string_view line) {
  std::string_view inner = strip_chars(line, '|');
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = inner.find('|', start);
    cells.push_back(base::trim(inner.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (cells.size() < 2) return false;
  // Removes emphasis before code marks, so "**`Watch`**" is still recognised as the header cell.
  std::string_view first = strip_chars(strip_chars(cells[0], '*'), '`');
  if (first.empty() || base::ascii_iequals(first, "watch")) return false;
  bool separator = true;
  for (std::string_view cell : cells) {
    std::string_view dashes = strip_chars(cell, ':');
    // An empty cell does not rule out a separator, so "| --- | |" is one as well.
    if (dashes.find_first_not_of('-') != std::string_view::npos) separator = false;
  }
  return !separator;
}

struct DevTable {
  base::PoisonMutex<std::map<std::filesystem::path, std::string>> entries{"development watchlist lock poisoned"};
};

DevTable& dev_table() {
  static DevTable table;
  return table;
}

}  // namespace

std::string strip_front_matter(std::string_view text) {
  if (!(text.starts_with("---\n") || text.starts_with("---\r\n"))) return std::string(text);
  if (text.find("\r\n") != std::string_view::npos) return std::string(text);
  std::size_t close = text.find("\n---\n", 4);
  if (close == std::string_view::npos) return std::string(text);
  // Skips the five bytes of the closing marker. In "---\na: 1\n---\nHi" it is found at 8, and the
  // body starts at 13.
  return std::string(text.substr(close + 5));
}

std::string watchlist_with_front_matter(std::string_view date, std::string_view body) {
  // A body of nothing but line breaks becomes empty, leaving only the front matter.
  std::size_t skip = body.find_first_not_of("\r\n");
  body = skip == std::string_view::npos ? std::string_view() : body.substr(skip);
  std::string out = "---\nsummary: Orlet watchlist topics and lenses\ntags: [orlet, watchlist]\nupdated: ";
  out += date;
  out += "\n---\n";
  out += body;
  return out;
}

WatchlistCounts watchlist_counts(std::string_view text) {
  WatchlistCounts counts;
  for (std::string_view raw : text::lines(text)) {
    std::string_view line = base::trim(raw);
    if (line.empty()) continue;
    if (line.size() >= 3 && line.starts_with("## ")) {
      // The preferences heading is left out of the section count, but table rows below it still
      // count as topics.
      if (!base::ascii_iequals(base::trim(line.substr(3)), "brief preferences")) ++counts.sections;
      continue;
    }
    if (line.starts_with("|") && is_topic_row(line)) ++counts.topics;
  }
  return counts;
}

void set_dev_watchlist(const std::filesystem::path& root, std::string text) {
  auto guard = dev_table().entries.lock();
  // If the lock cannot be had, the text is dropped without a report, and lookups answer none.
  if (!guard) return;
  (**guard)[root.lexically_normal()] = std::move(text);
}

std::optional<std::string> dev_watchlist(const std::filesystem::path& root) {
  auto guard = dev_table().entries.lock();
  if (!guard) return std::nullopt;
  // Must normalise the path just as the setter does, so that "/v/./a" finds the entry stored for
  // "/v/a".
  auto it = (*guard)->find(root.lexically_normal());
  if (it == (*guard)->end()) return std::nullopt;
  return it->second;
}

}  // namespace brief
