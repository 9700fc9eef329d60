/*
 * Counts what is in a note's Markdown body and in a root's listing, and gives the workspace counts
 * their JSON form. document_stats goes over the same text several times: whole-body scans for
 * characters, words, lines and link marks, and one walk line by line that tracks code fences for
 * headings and tasks. The helpers keep no state between calls, so the fence state lives in that
 * walk alone.
 */
#include "workspace/metrics.h"
#include "base/json.h"

#include "base/unicode.h"
#include "workspace/records.h"

namespace workspace {
namespace {

std::uint64_t count_occurrences(std::string_view text, std::string_view needle) {
  std::uint64_t count = 0;
  // The search resumes after the whole match, so "[[[[" gives 2 and "[[[" gives 1. The needle must
  // not be empty, or the position would never advance.
  for (std::size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + needle.size())) {
    ++count;
  }
  return count;
}

std::uint64_t count_words(std::string_view body) {
  std::uint64_t words = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < body.size();) {
    bool space = base::is_whitespace(base::next_code_point(body, pos));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

bool is_heading(std::string_view line) {
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  // The length test also guards the read below, since a line of hashes alone has no next
  // character. "####### x" has seven hashes and is ordinary text.
  if (hashes == 0 || hashes > 6 || hashes == line.size()) return false;
  std::size_t pos = hashes;
  return base::is_whitespace(base::next_code_point(line, pos));
}

// 0: not a task; 1: a done task; 2: an open task.
int task_state(std::string_view line) {
  if (line.size() <= 2) return 0;
  std::string_view marker = line.substr(0, 2);
  if (marker != "- " && marker != "* " && marker != "+ ") return 0;
  std::string_view rest = line.substr(2);
  // The box needs its trailing space: in "- [x]" the rest is only 3 bytes long, so it is no task.
  if (rest.size() < 4) return 0;
  std::string box = base::ascii_lower(rest.substr(0, 4));
  if (box == "[ ] " || box == "[/] ") return 2;
  if (box == "[x] ") return 1;
  return 0;
}

}  // namespace

DocumentStats document_stats(std::string_view body) {
  DocumentStats stats;
  stats.characters = base::code_point_count(body);
  stats.words = count_words(body);
  stats.lines = body.empty() ? 0 : count_occurrences(body, "\n") + 1;

  bool in_fence = false;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? body.size() : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_start(line);

    if (line.starts_with("```") || line.starts_with("~~~")) {
      // A block is counted when it opens, so an opening and closing pair adds 1. A fence left open
      // hides the rest of the body from the heading and task counts.
      in_fence = !in_fence;
      if (in_fence) ++stats.fenced_code_blocks;
      continue;
    }
    if (in_fence) continue;
    if (is_heading(line)) ++stats.headings;
    switch (task_state(line)) {
      case 2:
        ++stats.open_tasks;
        ++stats.tasks;
        break;
      case 1:
        ++stats.tasks;
        break;
      default:
        break;
    }
  }

  // These scan the raw body, so marks inside fences count too. "[[a]] [b](c)" gives 1 wikilink and
  // 2 links.
  stats.wikilinks = count_occurrences(body, "[[");
  stats.links = stats.wikilinks + count_occurrences(body, "](");
  // Integer division rounded up: 0 words give 0 minutes, 225 give 449 / 225 = 1, and 226 give 450
  // / 225 = 2.
  stats.estimated_reading_minutes = (stats.words + kWordsPerReadingMinute - 1) / kWordsPerReadingMinute;
  return stats;
}

base::Json to_json(const WorkspaceMetrics& m) {
  return base::Json{{"boards", m.boards},
                    {"files", m.files},
                    {"intakeNotes", m.intake_notes},
                    {"mainFolders", m.main_folders},
                    {"mainReferences", m.main_references},
                    {"namedViews", m.named_views},
                    {"physicalFolders", m.physical_folders},
                    {"viewFolders", m.view_folders},
                    {"viewReferences", m.view_references},
                    {"visibleNotes", m.visible_notes}};
}

WorkspaceMetrics count_listing(const std::vector<store::NoteMeta>& items, std::size_t folder_count,
                               std::string_view intake_folder_id,
                               const std::function<bool(const store::NoteMeta&)>& visible) {
  WorkspaceMetrics metrics;
  metrics.physical_folders = folder_count;
  for (const auto& item : items) {
    if (item.kind == store::EntryKind::Board) {
      ++metrics.boards;
    } else if (item.kind == store::EntryKind::File) {
      ++metrics.files;
    } else if (item.kind == store::EntryKind::Note && visible(item)) {
      // Only notes that passed the visibility test get here, so the intake count can never exceed
      // the visible count.
      ++metrics.visible_notes;
      if (item.disk_folder_id == intake_folder_id) ++metrics.intake_notes;
    }
  }
  return metrics;
}

}  // namespace workspace
