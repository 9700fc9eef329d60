/*
 * Moves notes into area folders and writes area index pages, in each case only while the librarian
 * is enabled. file_note works out the target from the note's own `area` line and hands it to
 * filer_move, which guards both ends and relocates the note. write_area_index stands apart and
 * passes its guard along to the store's write routine. The checks run before any change, and the
 * first that fails decides the error returned.
 */
#include "organizer/note_filing.h"

#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "organizer/librarian_enabled_store.h"
#include "organizer/librarian_write_guard.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/note_files.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/readers.h"

namespace organizer {
using store::NoteMeta;
using store::ParsedNote;

base::Result<NoteMeta> filer_move(store::CorpusStore& store, std::string_view reference,
                                  std::string_view target_folder) {
  if (auto enabled = librarian_enabled(store); !enabled) return base::fail(enabled.error());
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  if (auto guard = librarian_write_guard(store, *rel); !guard) return base::fail(guard.error());
  // A move changes two places, so the target folder needs its own guard besides the one on the
  // note.
  if (auto guard = librarian_write_guard(store, target_folder); !guard) return base::fail(guard.error());
  // An exact text comparison: a target that differs only in letter case is not taken for the
  // current folder.
  if (store::folder_of_rel(*rel) == target_folder) return base::fail(fmt::format("already in {}", target_folder));
  return store.notes().relocate_note_locked(*rel, target_folder);
}

base::Result<NoteMeta> file_note(store::CorpusStore& store, std::string_view reference) {
  // filer_move asks this again, but asking here first means a disabled librarian does not even
  // read the note.
  if (auto enabled = librarian_enabled(store); !enabled) return base::fail(enabled.error());
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  auto note = store.place(*rel);
  if (!note) return base::fail(note.error());
  auto bytes = platform::files::read_file_bytes(*note);
  if (!bytes) return base::fail(fmt::format("read {}: {}", *rel, base::system_error_text(bytes.error())));
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", *rel));
  ParsedNote parsed = store::parse_frontmatter(*bytes);
  std::string value;
  if (parsed.frontmatter) {
    for (const auto& line : parsed.frontmatter->lines) {
      auto key = store::frontmatter_line_key(line);
      if (!key || base::trim(*key) != "area") continue;
      // Steps over the key and its colon, which needs the untrimmed key length: for "area: Travel"
      // the cut is at 5. The first `area` line decides, so an empty one means no area even if
      // another follows.
      value = std::string(base::trim(std::string_view(line).substr(key->size() + 1)));
      break;
    }
  }
  if (value.empty()) return base::fail("note has no `area` to file into");

  std::string area = value;
  if (std::size_t slash = value.find('/'); slash != std::string::npos) {
    std::string_view word = std::string_view(value).substr(0, slash);
    std::string_view group = base::trim(std::string_view(value).substr(slash + 1));
    // A slash is accepted only in the form people/group, with one level below. With a configured
    // group "Friends", "people/friends" becomes "People/Friends", so the folder takes the
    // configured spelling; an unknown group is refused.
    bool valid = base::ascii_iequals(word, "people") && group.find('/') == std::string_view::npos;
    std::optional<std::string> named;
    if (valid) {
      for (const auto& known : store.librarian_rules().groups) {
        if (base::ascii_iequals(known, group)) {
          named = known;
          break;
        }
      }
    }
    if (!named) return base::fail(fmt::format("invalid area: {}", value));
    area = "People/" + *named;
  }
  // Runs after the group is resolved, so configured group names are checked too. Two dots anywhere
  // are refused, even in "a..b".
  if (area.find("..") != std::string::npos) return base::fail(fmt::format("invalid area: {}", area));
  return filer_move(store, *rel, "wiki/" + area);
}

base::Status write_area_index(store::CorpusStore& store, std::string_view area, std::string_view body) {
  if (auto enabled = librarian_enabled(store); !enabled) return enabled;
  // An index belongs to a folder directly under wiki/, hence no slash; a blank name would put the
  // page outside any area.
  if (area.find('/') != std::string_view::npos || area.find("..") != std::string_view::npos ||
      base::trim(area).empty()) {
    return base::fail(fmt::format("invalid area: {}", area));
  }
  const std::string rel = fmt::format("wiki/{}/_index.md", area);
  auto root = store.open_root();
  if (!root) return base::fail(root.error());
  // Both paths are built only to test that the name forms valid ones; the write itself takes
  // `rel`.
  auto abs = platform::files::BeneathPath::from_relative(*root, rel);
  auto folder = platform::files::BeneathPath::from_relative(*root, fmt::format("wiki/{}", area));
  if (!abs || !folder) return base::fail(fmt::format("invalid area: {}", area));
  // The guard goes in as a callback that captures by reference, so it must not be kept beyond this
  // call.
  return store::write_or_remove_note(store, rel, body, [&] { return librarian_write_guard(store, rel); });
}

}  // namespace organizer
