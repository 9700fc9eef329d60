#pragma once
// Numbers an agent can rely on instead of guessing: statistics of one note's
// editor body, and the counts of what an agent can see in a root.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace store {
struct NoteMeta;
}  // namespace store

namespace workspace {

inline constexpr std::string_view kDocumentContentType = "text/markdown";
inline constexpr std::string_view kManagedFrontmatter = "preserved by Velkin; omitted from editor body";
inline constexpr std::string_view kTitleRule = "first non-empty Markdown line";
inline constexpr std::uint64_t kWordsPerReadingMinute = 225;

// Statistics of a Markdown body (front matter excluded).
struct DocumentStats {
  std::uint64_t characters = 0;  // Unicode scalar values
  std::uint64_t words = 0;       // maximal runs of non-white-space characters
  std::uint64_t lines = 0;       // 0 for an empty body, else line feeds + 1
  std::uint64_t headings = 0;
  std::uint64_t links = 0;      // wikilinks plus "](" occurrences
  std::uint64_t wikilinks = 0;  // "[[" occurrences, without overlap
  std::uint64_t tasks = 0;
  std::uint64_t open_tasks = 0;
  std::uint64_t fenced_code_blocks = 0;
  std::uint64_t estimated_reading_minutes = 0;  // words / 225, rounded up
};

// Line-based counts walk the lines with leading white space removed. A line
// starting with ``` or ~~~ opens or closes a fence (either marker closes
// either); lines inside a fence count for nothing. Headings are 1 to 6 "#"
// followed by white space; tasks are "- ", "* " or "+ " list lines whose rest
// starts "[ ] " or "[/] " (open) or "[x] "/"[X] " (done).
DocumentStats document_stats(std::string_view body);

// The counts of what an agent can see in one root. Declared in this order;
// its JSON form orders the keys by byte value.
struct WorkspaceMetrics {
  std::uint64_t visible_notes = 0;
  std::uint64_t boards = 0;
  std::uint64_t files = 0;
  std::uint64_t physical_folders = 0;
  std::uint64_t intake_notes = 0;
  std::uint64_t main_references = 0;
  std::uint64_t main_folders = 0;
  std::uint64_t named_views = 0;
  std::uint64_t view_references = 0;
  std::uint64_t view_folders = 0;
};

base::Json to_json(const WorkspaceMetrics& metrics);

// The listing part of the workspace counts: notes (kind "note") count only
// when `visible` accepts them, and count as intake notes when their disk
// folder id is exactly `intake_folder_id`; boards, files and folders count as
// listed. The Main and view counts are left at 0 for the caller.
WorkspaceMetrics count_listing(const std::vector<store::NoteMeta>& items, std::size_t folder_count,
                               std::string_view intake_folder_id,
                               const std::function<bool(const store::NoteMeta&)>& visible);

}  // namespace workspace
