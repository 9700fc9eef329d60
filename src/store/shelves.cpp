/*
 * Works out the folder a listing shows for a note from its disk folder and, under wiki/, its
 * "shelf:" line. display_folder tries the renamed lanes first, then storage, then the secure lane,
 * then the rest of wiki/. That order matters because "wiki/_secure" also lies below "wiki".
 * filer_field_text stands apart and picks block lines by key.
 */
#include "store/shelves.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "store/front_matter.h"

namespace store {
namespace {

// The slash check keeps whole names apart: "wiki/a" is below "wiki", but "wikis" is not.
bool is_or_below(std::string_view folder, std::string_view base) {
  return folder == base || (folder.starts_with(base) && folder.size() > base.size() && folder[base.size()] == '/');
}

std::string_view board_for_inbox(std::string_view entry) { return entry == "Inbox" ? "Board" : entry; }

}  // namespace

std::vector<std::string> frontmatter_shelf(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    std::string_view s = base::trim_start(line);
    if (!s.starts_with("shelf:")) continue;
    std::string_view value = base::trim(s.substr(6));
    std::vector<std::string> out;
    for (std::string_view item : frontmatter_list_items(value)) {
      if (!item.empty()) out.emplace_back(item);
    }
    // The first "shelf:" line ends the search even when it holds no entries; a later one is not
    // read.
    return out;
  }
  return {};
}

std::string lane_display_folder(bool unrestricted, std::string_view disk_folder) {
  if (!unrestricted) {
    for (auto [lane, shown] : {std::pair<std::string_view, std::string_view>{"archive", "Archive"}, {"trash", "Trash"}}) {
      // For "trash/x" the text from position 5 on is "/x", which gives "Trash/x".
      if (is_or_below(disk_folder, lane)) return std::string(shown) + std::string(disk_folder.substr(lane.size()));
    }
  }
  return std::string(disk_folder);
}

std::string display_folder(bool unrestricted, std::string_view disk_folder, const std::vector<std::string>& lines) {
  if (unrestricted) return std::string(disk_folder);
  std::string lane = lane_display_folder(false, disk_folder);
  // A changed text is the sign that a lane matched, since the shown names differ from the disk
  // names in their capital.
  if (lane != disk_folder) return lane;
  // Subfolders are dropped here, unlike in the other lanes: "storage/a/b" shows as "Storage".
  if (is_or_below(disk_folder, "storage")) return "Storage";
  if (is_or_below(disk_folder, "wiki/_secure")) {
    auto shelf = frontmatter_shelf(lines);
    // Only the first entry counts for the Board. With "Work, Inbox" the loop below finds no secure
    // entry and the note shows in "Secure notes".
    if (!shelf.empty() && shelf.front() == "Inbox") return "Board";
    for (const auto& entry : shelf) {
      // Entries outside "Secure notes" are passed over, so a shelf line cannot list a protected
      // note in an ordinary folder.
      if (is_or_below(entry, "Secure notes")) return entry;
    }
    return "Secure notes";
  }
  if (is_or_below(disk_folder, "wiki")) {
    auto shelf = frontmatter_shelf(lines);
    if (shelf.empty()) return std::string(disk_folder);
    return std::string(board_for_inbox(shelf.front()));
  }
  return std::string(disk_folder);
}

std::string filer_field_text(const std::vector<std::string>& lines) {
  static constexpr std::array<std::string_view, 8> kFields = {"area",    "tags",    "links",   "shelf",
                                                              "reach",   "aliases", "summary", "view_tag"};
  std::string out;
  bool first = true;
  for (const auto& line : lines) {
    std::size_t colon = line.find(':');
    // Lines without a colon, such as the "- x" items of a multi-line list, are left out even below
    // a wanted field.
    if (colon == std::string::npos) continue;
    std::string_view key = base::trim(std::string_view(line).substr(0, colon));
    if (std::find(kFields.begin(), kFields.end(), key) == kFields.end()) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

}  // namespace store
