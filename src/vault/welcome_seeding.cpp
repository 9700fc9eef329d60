/*
 * Brings the built-in lessons into the default root of a corpus and reports the ids of the notes
 * that hold them. One listing of the store is searched by folder and title for each catalogue
 * entry: a hit goes through the upgrade, and a miss, except for the root note, creates a file and
 * takes a fresh listing to learn the new id. The work runs inside one with_root callback, and the
 * first error ends it without undoing earlier steps. Running it again finds the lessons created
 * before and continues with those still missing.
 */
#include "vault/welcome_seeding.h"

#include <optional>

#include "base/json.h"
#include "store/managed_files.h"
#include "store/titles.h"
#include "store/wire_ids.h"
#include "vault/welcome_lessons.h"

namespace vault {
namespace {

// The id of the first listed note in `folder` (on disk) titled `title`.
std::optional<std::string> listed_note(const store::Listing& listing, std::string_view folder,
                                       std::string_view title) {
  // Kind, disk folder and title must all match exactly. With two notes of the same title in the
  // folder, the one listed first wins.
  for (const store::NoteMeta& note : listing.notes()) {
    if (note.kind == store::EntryKind::Note && note.disk_folder_id == folder && note.title == title) return note.id;
  }
  return std::nullopt;
}

}  // namespace

std::string welcome_lessons_folder(bool unrestricted) { return unrestricted ? "Welcome" : "wiki/Welcome"; }

base::OrderedJson to_json(const WelcomeSeed& seed) {
  base::OrderedJson out = base::OrderedJson::object();
  out["created"] = seed.created;
  out["noteIds"] = seed.note_ids;
  return out;
}

base::Result<WelcomeSeed> seed_welcome_lessons(store::CorpusState& state, const vault::welcome::History& history) {
  return state.with_root(store::kDefaultRootId, [&](store::CorpusStore& store) -> base::Result<WelcomeSeed> {
    const std::vector<vault::welcome::Entry>& lessons = vault::welcome::catalog();
    const std::string folder = welcome_lessons_folder(store.unrestricted());
    WelcomeSeed seed;

    auto listing = store.list();
    if (!listing) return base::fail(std::move(listing.error()));

    // front() below needs an entry; this guard keeps the function independent of the catalogue
    // parser's own refusal of an empty array.
    if (lessons.empty()) return seed;
    // The empty folder id selects the top level of the vault. When no such note is listed, nothing
    // is added for it, so ids cannot be matched to catalogue entries by position: with ten entries
    // and no root note there are nine ids, and the first belongs to "writing".
    if (auto root_note = listed_note(*listing, "", store::derive_title(lessons.front().body))) {
      if (auto upgraded = vault::welcome::upgrade_if_untouched(store, *root_note, lessons.front(), history);
          !upgraded) {
        return base::fail(std::move(upgraded.error()));
      }
      seed.note_ids.push_back(std::move(*root_note));
    }

    // Starts at 1 because entry 0 is the root welcome note, handled above and never created here.
    for (std::size_t i = 1; i < lessons.size(); ++i) {
      const vault::welcome::Entry& lesson = lessons[i];
      const std::string title = store::derive_title(lesson.body);
      if (auto existing = listed_note(*listing, folder, title)) {
        if (auto upgraded = vault::welcome::upgrade_if_untouched(store, *existing, lesson, history); !upgraded) {
          return base::fail(std::move(upgraded.error()));
        }
        // Moved only after the upgrade, which still needs the id. Upgrading does not set created,
        // so a run that only refreshes texts reports false.
        seed.note_ids.push_back(std::move(*existing));
        continue;
      }
      if (auto written = store.files().new_file_bytes(folder, lesson.filename, lesson.body); !written) {
        return base::fail(std::move(written.error()));
      }
      // The new note's id is taken from a fresh listing, not from the result of the file creation.
      // The new listing also replaces the old one for the remaining lessons.
      listing = store.list();
      if (!listing) return base::fail(std::move(listing.error()));
      auto seeded = listed_note(*listing, folder, title);
      // The file is already on disk at this point, so this error leaves it there.
      if (!seeded) return base::fail(std::string(kSeededLessonNotIndexed));
      seed.note_ids.push_back(std::move(*seeded));
      seed.created = true;
    }
    return seed;
  });
}

}  // namespace vault
