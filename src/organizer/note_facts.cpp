/*
 * Reads notes, area folders and the secure keywords from a vault. read_note_facts is the centre:
 * it loads a note, splits off the front matter, and works out flags, title and hashes.
 * for_each_open_note runs it on each fileable path and is the single gate behind both
 * fileable_notes and index_rows, so a change to what may be shown belongs there. Listings and
 * keyword lookups treat failure as nothing found, while read_note_facts reports an error. The
 * keyword cache is shared by the whole process and guarded by its own mutex.
 */
#include "organizer/note_facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "base/fnv1a.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "organizer/fileable_path.h"
#include "platform/beneath.h"
#include "store/front_matter.h"
#include "store/librarian_rules.h"
#include "store/paths.h"
#include "store/secret_shape.h"
#include "store/secure_keywords.h"
#include "store/titles.h"

namespace organizer {

namespace {

constexpr std::string_view kSettingsRel = ".velkin/settings.json";

// The one cached reading of a vault's secure keywords.
struct KeywordCache {
  // Guards every other field; hold it for reading as well as for writing.
  std::mutex mutex;
  std::string path;
  std::int64_t secs = 0;
  std::int64_t nanos = 0;
  std::vector<std::string> keywords;
  // Tells an entry never filled from one filled with an empty keyword list, which is a valid
  // result.
  bool filled = false;
};

KeywordCache& keyword_cache() {
  // A function-local static is built on first use, and the language makes that safe when threads
  // race to it.
  static KeywordCache cache;
  return cache;
}

// Drops the reason for a refusal, since the callers treat a place they cannot reach like one that
// is absent.
std::optional<platform::files::BeneathPath> place_of(const std::filesystem::path& root, std::string_view rel) {
  auto place = store::resolve_in_root(root, rel);
  if (!place) return std::nullopt;
  return std::move(*place);
}

// The regular file's text when it is UTF-8.
std::optional<std::string> read_text(const platform::files::BeneathPath& place) {
  auto bytes = platform::files::read_file_bytes(place);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// The first line of prose of an index page's body.
std::string area_description(const std::filesystem::path& root, const std::string& name) {
  auto place = place_of(root, "wiki/" + name + "/_index.md");
  if (!place) return {};
  auto text = read_text(*place);
  if (!text) return {};
  store::ParsedNote parsed = store::parse_frontmatter(*text);
  for (std::string_view line : store::split_lines(parsed.body)) {
    line = base::trim(line);
    // Skips blank lines and those opening with a heading, tag or table mark. For "# Travel", a
    // blank line and "Trips by year.", the description is "Trips by year."
    if (line.empty() || line.starts_with('#') || line.starts_with('<') || line.starts_with('|')) continue;
    return std::string(line);
  }
  return {};
}

void collect_in(const platform::files::BeneathPath& folder, const std::string& folder_rel,
                std::vector<std::string>& out) {
  auto entries = platform::files::list_folder(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    // The reported path needs valid UTF-8, but the folder below is opened by the raw `entry.name`,
    // because a repaired name may no longer match the one on disk.
    std::string name = base::to_valid_utf8(entry.name);
    if (name.starts_with('.')) continue;
    std::string child_rel = folder_rel.empty() ? name : folder_rel + "/" + name;
    if (S_ISDIR(entry.info.st_mode)) {
      // A subfolder that cannot be opened is passed over, and the walk goes on with its siblings.
      if (auto child = folder.child(entry.name)) collect_in(*child, child_rel, out);
    } else if (S_ISREG(entry.info.st_mode) && name.ends_with(".md")) {
      out.push_back(std::move(child_rel));
    }
  }
}

// The fileable notes among `paths` that may be shown to a model or listed:
// readable, neither locked nor secure.
template <class Visit>
void for_each_open_note(const std::vector<std::string>& paths, const std::filesystem::path& root, Visit&& visit) {
  for (const auto& rel : paths) {
    // The path test comes first because it spares reading and hashing a file that would be left
    // out anyway.
    if (!is_fileable_path(rel)) continue;
    auto facts = organizer::read_note_facts(root, rel);
    if (!facts || facts->secure || facts->locked) continue;
    visit(*facts);
  }
}

std::string note_name(std::string_view rel) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // name.
  std::string_view name = rel.substr(rel.rfind('/') + 1);
  while (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

}  // namespace

std::vector<std::string> vault_secure_keywords(const std::filesystem::path& root) {
  auto place = place_of(root, kSettingsRel);
  if (!place) return {};
  KeywordCache& cache = keyword_cache();
  // Held across the file read too, so threads that find the entry stale at the same moment do not
  // each read the file.
  std::lock_guard lock(cache.mutex);
  // The time is taken before the content. If the file changes in between, the new content is
  // stored under the old time and the next call reads again; the other order could keep old
  // content under the new time.
  auto info = platform::files::stat_at(*place);
  if (!info) return {};
  const std::string key = (root / kSettingsRel).string();
  if (cache.filled && cache.path == key && cache.secs == info->st_mtim.tv_sec && cache.nanos == info->st_mtim.tv_nsec) {
    return cache.keywords;
  }
  std::vector<std::string> keywords;
  if (auto bytes = platform::files::read_file_bytes(*place)) {
    keywords = store::librarian_rules::LibrarianRules::from_config(*bytes).secure_keywords;
  }
  // The single entry is overwritten, so calls that alternate between two vaults read the settings
  // file each time.
  cache.path = key;
  cache.secs = info->st_mtim.tv_sec;
  cache.nanos = info->st_mtim.tv_nsec;
  cache.keywords = keywords;
  cache.filled = true;
  return keywords;
}

std::vector<AreaEntry> list_areas(const std::filesystem::path& root) {
  std::vector<AreaEntry> areas;
  auto wiki = place_of(root, "wiki");
  if (!wiki) return areas;
  auto entries = platform::files::list_folder(*wiki);
  if (!entries) return areas;
  for (const auto& entry : *entries) {
    if (!S_ISDIR(entry.info.st_mode) || !base::is_valid_utf8(entry.name)) continue;
    if (entry.name.starts_with('.') || entry.name.starts_with('_') || entry.name == "Templates") continue;
    areas.push_back(AreaEntry{entry.name, {}});
  }
  std::sort(areas.begin(), areas.end(), [](const AreaEntry& a, const AreaEntry& b) { return a.name < b.name; });
  // Done after filtering, so index pages are opened only for folders that count as areas.
  for (auto& area : areas) area.description = area_description(root, area.name);
  return areas;
}

void collect_markdown(const std::filesystem::path& root, std::string_view folder_rel, std::vector<std::string>& out) {
  auto folder = place_of(root, folder_rel);
  if (!folder) return;
  collect_in(*folder, std::string(folder_rel), out);
}

std::vector<std::pair<std::string, std::string>> fileable_notes(const std::vector<std::string>& paths,
                                                                const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for_each_open_note(paths, root, [&](const NoteFacts& facts) { out.emplace_back(facts.rel, note_name(facts.rel)); });
  return out;
}

std::vector<IndexRow> index_rows(const std::vector<std::string>& paths, const std::filesystem::path& root) {
  std::vector<IndexRow> out;
  for_each_open_note(paths, root, [&](const NoteFacts& facts) {
    auto summary = facts.fields.find("summary");
    // A missing `summary` field becomes an empty string, so the note keeps its row.
    out.push_back(IndexRow{facts.id.value_or(facts.rel), facts.title,
                           summary == facts.fields.end() ? std::string() : summary->second});
  });
  return out;
}

base::Result<organizer::NoteFacts> read_note_facts(const std::filesystem::path& root, std::string_view rel,
                                                   base::Clock& clock) {
  auto place = store::resolve_in_root(root, rel);
  if (!place) return base::fail(std::move(place.error()));
  auto bytes = platform::files::read_file_bytes(*place);
  if (!bytes) return base::fail(fmt::format("read {}: {}", rel, base::system_error_text(bytes.error())));
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", rel));

  organizer::NoteFacts facts;
  facts.rel = std::string(rel);
  // A failed stat is not an error here: the note is still read and its age stays zero.
  if (auto info = platform::files::stat_at(*place)) {
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info->st_mtim.tv_sec) + std::chrono::nanoseconds(info->st_mtim.tv_nsec)));
    const auto now = clock.wall_now();
    // The comparison keeps a file time ahead of the clock from giving a negative age.
    if (now > modified) facts.modified_ago = std::chrono::duration_cast<std::chrono::nanoseconds>(now - modified);
  }

  const std::string& text = *bytes;
  store::ParsedNote parsed = store::parse_frontmatter(text);
  if (parsed.frontmatter) {
    // The block's lines between its opening and closing "---".
    std::string_view block = std::string_view(text).substr(0, text.size() - parsed.body.size());
    std::vector<std::string_view> lines = store::split_lines(block);
    // Leaves out the first and last line, the fences: of "---", "id: 7", "---" only index 1 is
    // visited. Writing i + 1 < size, not i < size - 1, avoids unsigned wrap-around when there are
    // no lines.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      std::string_view line = lines[i];
      // Both flags only ever go up: once a line has set one, a later "locked: false" or "secure:
      // false" does not clear it.
      if (store::frontmatter_locked(line).value_or(false)) facts.locked = true;
      if (store::frontmatter_secure(line).value_or(false)) facts.marked_secure = true;
      // Splits at the first colon, so "time: 10:30" gives the key "time" and the value "10:30".
      // Indented lines count as well, since the key is trimmed.
      if (auto colon = line.find(':'); colon != std::string_view::npos) {
        facts.fields.insert_or_assign(std::string(base::trim(line.substr(0, colon))),
                                      std::string(base::trim(line.substr(colon + 1))));
      }
    }
    if (parsed.frontmatter->id && !parsed.frontmatter->id->empty()) facts.id = parsed.frontmatter->id;
  }
  facts.body = std::string(parsed.body);
  facts.title = store::derive_title(facts.body);
  // The secret scan covers the whole text, front matter included. The keyword test stands last and
  // needs the title set above; when an earlier test already holds, the settings file is not
  // consulted.
  facts.secure = facts.marked_secure || store::secret::contains_secret_shape_of_valid(text) ||
                 store::name_matches_secure_keywords(facts.title, rel, organizer::vault_secure_keywords(root));
  // Two hashes let a caller tell a new body from new metadata: rewriting a front-matter line
  // changes `hash` but leaves `body_hash` as it was.
  facts.body_hash = base::hex16(base::fnv1a64(facts.body));
  facts.hash = base::hex16(base::fnv1a64(text));
  return facts;
}

}  // namespace organizer
