#pragma once
// Where a listing shows a note. A plain-folder vault shows every note in its
// own folder; a contract vault keeps notes under "wiki/" and names in each
// note's "shelf:" line where the application shows it, and shows its lanes
// ("archive", "trash", "storage") under capitalised names.
#include <string>
#include <string_view>
#include <vector>

namespace store {

// The entries of the first block line that begins (after leading white
// space) with "shelf:": brackets removed once, split at ",", trimmed, empty
// entries dropped. Quotes stay.
std::vector<std::string> frontmatter_shelf(const std::vector<std::string>& lines);

// "archive" -> "Archive", "trash/x" -> "Trash/x"; anything else, and every
// folder of an unrestricted (plain-folder) root, unchanged.
std::string lane_display_folder(bool unrestricted, std::string_view disk_folder);

// The folder id a listing shows for a note in `disk_folder` (relative, empty
// for the root) with the given block lines.
std::string display_folder(bool unrestricted, std::string_view disk_folder, const std::vector<std::string>& lines);

// The block lines about the organizer's fields (area, tags, links, shelf,
// reach, aliases, summary, view_tag), whole and in order, joined by "\n".
std::string filer_field_text(const std::vector<std::string>& lines);

}  // namespace store
