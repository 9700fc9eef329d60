/*
 * Lists the briefs kept as Markdown notes and counts the brief artefacts on disk. A scan takes one
 * folder through a listing of regular files, a check of each name and a bounded read, then derives
 * date and kind from the name and the title from the text. The merged list scans the vault first
 * and the older folder second, so the vault's entry wins when both hold the same stem. Nothing is
 * cached between calls, and a folder or note that cannot be read is left out without an error.
 */
#include "brief/brief_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/json.h"
#include "base/unicode.h"
#include "brief/brief_config.h"
#include "brief/brief_files.h"
#include "brief/brief_text.h"
#include "brief/brief_watchlist.h"

namespace brief {

namespace {

// True for an empty view as well, so callers pass pieces of a fixed length.
bool digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string title_of(std::string_view content) {
  const std::string body = strip_front_matter(content);
  // The first line that starts with "# " decides, even when only blanks follow the marker: the
  // default title is returned then and later headings are not tried.
  for (std::string_view line : text::lines(body)) {
    if (line.starts_with("# ")) {
      std::string_view rest = base::trim(line.substr(2));
      return rest.empty() ? std::string("Orlet brief") : std::string(rest);
    }
  }
  return "Orlet brief";
}

// Regular entries of a folder opened beneath `dir` (typed without following
// links); none when the folder cannot be listed.
std::optional<std::vector<std::string>> regular_names(const platform::files::RootDir& dir, std::string_view rel) {
  auto folder =
      rel.empty() ? std::optional<platform::files::BeneathPath>(platform::files::BeneathPath(dir)) : place(dir, rel);
  if (!folder) return std::nullopt;
  auto fd = platform::files::open_folder(*folder);
  if (!fd) return std::nullopt;
  auto entries = platform::files::list_open_folder_types(fd->get());
  if (!entries) return std::nullopt;
  std::vector<std::string> out;
  for (const platform::files::TypedEntry& entry : *entries) {
    if (entry.type == platform::files::EntryType::Regular) out.push_back(entry.name);
  }
  return out;
}

bool is_artifact_name(std::string_view name) {
  for (std::string_view end : {".html", ".audio.txt", ".suggestion.json", ".pdf", ".mp3", ".png"}) {
    if (name.ends_with(end)) return true;
  }
  return false;
}

// Dates are zero-padded with the year first, so text order is date order. Within one day
// "2024-05-01-night" comes before "2024-05-01-lunch", and the bare "2024-05-01" comes last.
void sort_briefs(std::vector<OrletBrief>& briefs) {
  std::stable_sort(briefs.begin(), briefs.end(), [](const OrletBrief& a, const OrletBrief& b) { return a.stem > b.stem; });
}

}  // namespace

base::OrderedJson to_json(const OrletBrief& b) {
  base::OrderedJson out = base::OrderedJson::object();
  out["stem"] = b.stem;
  out["title"] = b.title;
  out["kind"] = b.kind;
  out["date"] = b.date;
  out["imported"] = b.imported;
  out["path"] = base::value_or_null(b.path);
  out["audioPath"] = base::value_or_null(b.audioPath);
  return out;
}

bool is_brief_stem(std::string_view stem) {
  if (stem.size() < 10) return false;
  if (!digits(stem.substr(0, 4)) || stem[4] != '-' || !digits(stem.substr(5, 2)) || stem[7] != '-' ||
      !digits(stem.substr(8, 2))) {
    return false;
  }
  if (stem.size() == 10) return true;
  // Only stems of 11 or more characters get here, so the offset is in range. "2024-05-01-" leaves
  // an empty slug, which is refused below.
  std::string_view slug = stem.substr(11);
  if (stem[10] != '-' || slug.empty() || slug.size() > 40 || slug[0] == '-') return false;
  return std::all_of(slug.begin(), slug.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::vector<OrletBrief> scan_briefs(const std::filesystem::path& folder, bool imported,
                                    const std::optional<std::filesystem::path>& root) {
  std::vector<OrletBrief> out;
  auto dir = open_vault(folder);
  if (!dir) return out;
  auto names = regular_names(*dir, "");
  if (!names) return out;
  std::optional<platform::files::RootDir> vault = root ? open_vault(*root) : std::nullopt;
  for (const std::string& name : *names) {
    if (!base::is_valid_utf8(name) || name.size() <= 2 || !name.ends_with(".md")) continue;
    std::string stem = name.substr(0, name.size() - 3);
    if (!is_brief_stem(stem)) continue;
    auto file = place(*dir, name);
    if (!file) continue;
    auto content = read_bounded_text(*file);
    if (!content) continue;
    OrletBrief b;
    // "2024-05-01-lunch.md" gives the date "2024-05-01" and the kind "lunch"; "2024-05-01.md" has
    // no slug and counts as "morning".
    b.kind = stem.size() > 10 && stem[10] == '-' ? stem.substr(11) : std::string("morning");
    b.date = stem.substr(0, 10);
    b.title = title_of(*content);
    b.imported = imported;
    if (imported) b.path = fmt::format("{}/{}.md", kBriefsRel, stem);
    if (vault) {
      std::string audio = fmt::format("storage/orletAudios/{}.mp3", stem);
      if (is_file(*vault, audio)) b.audioPath = std::move(audio);
    }
    // Moved last, because the date, the kind and both paths above are built from `stem`.
    b.stem = std::move(stem);
    out.push_back(std::move(b));
  }
  sort_briefs(out);
  return out;
}

std::vector<OrletBrief> brief_list(const std::filesystem::path& root, const std::optional<std::filesystem::path>& legacy) {
  std::vector<OrletBrief> all = scan_briefs(root / kBriefsRel, true, root);
  std::set<std::string> stems;
  for (const OrletBrief& b : all) stems.insert(b.stem);
  if (legacy) {
    for (OrletBrief& b : scan_briefs(*legacy / "briefs", false, std::nullopt)) {
      // The insert succeeds only for a stem not seen yet, and it has to run before `b` is moved
      // from.
      if (stems.insert(b.stem).second) all.push_back(std::move(b));
    }
  }
  sort_briefs(all);
  return all;
}

std::uint64_t artifact_count(const std::filesystem::path& root, const std::optional<std::filesystem::path>& legacy) {
  std::uint64_t count = 0;
  auto vault = open_vault(root);
  if (vault) {
    for (std::string_view folder : {"orletPDFs", "orletAudios", "orletViews", "orletBriefs"}) {
      // A folder that cannot be listed adds nothing to the total.
      if (auto names = regular_names(*vault, fmt::format("storage/{}", folder))) count += names->size();
    }
  }
  if (legacy) {
    auto dir = open_vault(*legacy / "briefs");
    auto names = dir ? regular_names(*dir, "") : std::nullopt;
    if (names) {
      for (const std::string& name : *names) {
        if (!base::is_valid_utf8(name) || !is_artifact_name(name)) continue;
        // Stays false when the vault could not be opened, so every legacy artefact then counts.
        // Otherwise, with "a.pdf", "b.html" and "c.md" in the legacy folder and "a.pdf" already in
        // orletBriefs, only "b.html" adds one.
        bool in_vault = false;
        if (vault) {
          if (auto at = place(*vault, "storage/orletBriefs/" + name))
            in_vault = platform::files::stat_at(*at).has_value();
        }
        if (in_vault) continue;
        ++count;
      }
    }
  }
  return count;
}

}  // namespace brief
