// The store's moves: between folders, into Archive and Trash and back, and
// out of the vault for good.
#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/notes.h"
#include "store/front_matter.h"
#include "store/guarded_edit.h"
#include "platform/lock_file.h"
#include "store/paths.h"
#include "store/placement.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// Moves vault items by relative path through a handle on the root folder. The operations resolve a
// reference or path, check that the store may write there, make the target folder and give
// move_to_free_name three callbacks: one picks a free name, one runs the marks or checks for that
// candidate, one words the error. Notes take another way, through relocate_note, because they
// carry an id that outlives the move. delete_item is a move_note to Trash, and purge drops index
// entries once trash_item has taken the item.
std::string_view last_component(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// Whether a regular file is at the place (a link at the end is not one).
bool regular_file_at(const platform::files::BeneathPath& place) {
  auto info = platform::files::stat_at(place);
  // A stat that fails for whatever reason gives the same false as a folder or a link, so callers
  // have one refusal for all of these.
  return info && S_ISREG(info->st_mode);
}

// The folder made (with those above it) through the root's handle; the
// failure is the system's error text.
base::Result<platform::files::BeneathPath> made_folder(const platform::files::RootDir& root, std::string_view rel,
                                              std::string_view verb) {
  // A path that does not resolve keeps its own error text; a failed creation is worded with the
  // caller's verb, as in "create a/b: ...".
  auto folder = resolve_in_root(root, rel);
  if (!folder) return base::fail(folder.error());
  if (auto made = platform::files::create_folders(*folder); !made) {
    return base::fail(fmt::format("{} {}: {}", verb, rel, base::system_error_text(made.error())));
  }
  return std::move(*folder);
}

}  // namespace

// Moves a note, board or file and returns its new record. A path ending in ".md" is left to
// relocate_note. Anything else is moved here, and since the id of a board or file is its path, the
// move changes that id: callers must go on with the one in the returned record.
base::Result<NoteMeta> Notes::move_note(std::string_view reference, std::string_view target_folder) {
  auto rel = store_.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  // The folder as named by the caller is turned into its place on disk first, and the checks and
  // the move below use that place.
  const std::string disk = lane_disk_path(store_.unrestricted(), target_folder);
  if (auto writable = store_.ensure_writable(*rel); !writable) return base::fail(writable.error());
  if (auto writable = store_.ensure_writable(disk); !writable) return base::fail(writable.error());
  auto root = store_.open_root();
  if (!root) return base::fail(root.error());
  auto abs = resolve_in_root(*root, *rel);
  if (!abs) return base::fail(abs.error());

  if (rel->ends_with(".md")) {
    // The lock stays in scope until relocate_note has returned, so the id lookup and the move
    // happen under one hold.
    auto lock = platform::files::acquire_file_lock(*abs, store_.clock());
    if (!lock) return base::fail(lock.error());
    // The note keeps its own id whether it was named by id or by path.
    auto id = store_.wire_id_of(*rel);
    if (!id) return base::fail(id.error());
    return relocate_note(*id, *rel, disk);
  }

  const std::string item_folder(folder_of_rel(*rel));
  // Under a sink the old folder chain is kept, since restore_file reads the origin back from the
  // path: with disk "Trash", "Storage/img/a.png" goes to "Trash/Storage/img". An item at the root
  // goes straight into the sink.
  const std::string target =
      in_lifecycle_sink(disk) && rel->find('/') != std::string::npos ? fmt::format("{}/{}", disk, item_folder) : disk;
  auto lock = platform::files::acquire_file_lock(*abs, store_.clock());
  if (!lock) return base::fail(lock.error());
  // Looked at only once the lock is held, so an item that another holder of the lock moved away
  // meanwhile ends here as not found.
  if (!regular_file_at(*abs)) return base::fail(fmt::format("not found: {}", *rel));
  const std::string name(last_component(*rel));
  if (name.empty()) return base::fail(fmt::format("file has no name: {}", *rel));
  if (!target.empty()) {
    if (auto valid = validate_folder_rel(target); !valid) return base::fail(valid.error());
    // The folder kept under the sink may already exist as a link; the item
    // must not follow it out of the vault.
    if (auto made = made_folder(*root, target, "create folder"); !made) return base::fail(made.error());
  }
  std::string new_rel = *rel;
  // An item already in its target folder is not moved: its own name would count as taken there,
  // and it would be renamed for nothing.
  if (target != item_folder) {
    auto placed = move_to_free_name(
        *abs, [&] { return unique_file_path(*root, target, name); },
        [&](const std::string& candidate) -> base::Status {
          // Both ends are marked, because the move changes the old place as well as the new one.
          store_.suppress()->mark(abs->absolute());
          store_.suppress()->mark(store_.root() / candidate);
          return {};
        },
        [&](const std::string&, const std::string& error) { return fmt::format("move {}: {}", *rel, error); });
    if (!placed) return base::fail(placed.error());
    // The name really used can differ from the old one when that was taken, so the record below is
    // built from this path.
    new_rel = std::move(*placed);
  }
  // The move is finished; what follows only builds the answer and needs no lock.
  lock->release();

  NoteMeta meta;
  meta.id = new_rel;
  const bool board = new_rel.ends_with(".excalidraw");
  meta.kind = board ? EntryKind::Board : EntryKind::File;
  meta.title = board ? file_stem_title(new_rel) : name;
  const std::string folder(folder_of_rel(new_rel));
  // Boards and files have no front matter here, so display_folder gets an empty list of field
  // lines.
  meta.folder_id = display_folder(store_.unrestricted(), folder, {});
  meta.disk_folder_id = folder;
  auto moved = platform::files::BeneathPath::from_relative(*root, new_rel);
  base::Clock& clock = store_.clock();
  // If the new path can't be formed, both stamps fall back to the current time, so the move that
  // already happened is still answered with a record.
  auto [created, modified] = moved ? file_modified_ms(*moved, clock) : std::pair{now_ms(clock), now_ms(clock)};
  meta.created_at = created;
  meta.updated_at = modified;
  return meta;
}

// A delete that can be undone: the item lands in the Trash folder of the vault. The new record is
// dropped, so a caller who needs the new path must use move_note.
base::Status Notes::delete_item(std::string_view reference) {
  auto rel = store_.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  if (auto writable = store_.ensure_writable(*rel); !writable) return writable;
  auto moved = move_note(reference, "Trash");
  if (!moved) return base::fail(moved.error());
  return {};
}

// Gives the reason why a plain file may not be moved, or nothing when it may. The tests run from
// the store to the file to its kind to its folder, and the first that fails is the one reported.
std::optional<std::string> ConstNotes::file_lifecycle_block(std::string_view rel) const {
  if (store_.out_of_range() || store_.read_only()) return "read-only vault";
  auto abs = store_.place(rel);
  if (!abs || !regular_file_at(*abs)) return "not a file";
  std::string_view name = last_component(rel);
  std::size_t dot = name.rfind('.');
  // A dot at the very start is no extension. The extension is compared in lower case, so "a.MD" is
  // turned away just like "a.md": notes and boards do not travel this way.
  if (dot != std::string_view::npos && dot > 0) {
    std::string extension = base::ascii_lower(name.substr(dot + 1));
    if (extension == "md" || extension == "markdown" || extension == "excalidraw") return "outside Velkin storage";
  }
  if (!rel.starts_with(store_.unrestricted() ? "Storage/" : "storage/")) return "outside Velkin storage";
  return std::nullopt;
}

// Moves a file from the storage folder into a sink and returns its new relative path. The sink
// must be spelled exactly "Trash" or "Archive"; lane_disk_path then gives its place on disk.
base::Result<std::string> Notes::move_file_to_sink(std::string_view rel, std::string_view sink) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(valid.error());
  if (sink != "Trash" && sink != "Archive") return base::fail(fmt::format("not a file lifecycle destination: {}", sink));
  if (auto reason = ConstNotes(store_).file_lifecycle_block(rel)) {
    return base::fail(fmt::format("this file can't move ({}): {}", *reason, rel));
  }
  const std::string name(last_component(rel));
  if (name.empty()) return base::fail(fmt::format("file has no name: {}", rel));
  const std::string sink_folder = lane_disk_path(store_.unrestricted(), sink);
  // The whole old folder goes below the sink, so "Storage/img/a.png" ends in "Storage/img" under
  // it and restore_file can find the way back.
  const std::string target =
      rel.find('/') != std::string_view::npos ? fmt::format("{}/{}", sink_folder, folder_of_rel(rel)) : sink_folder;
  if (auto valid = validate_folder_rel(target); !valid) return base::fail(valid.error());
  auto root = store_.open_root();
  if (!root) return base::fail(root.error());
  if (auto made = made_folder(*root, target, "create"); !made) return base::fail(made.error());
  auto abs = resolve_in_root(*root, rel);
  if (!abs) return base::fail(abs.error());
  return move_to_free_name(
      *abs, [&] { return unique_file_path(*root, target, name); },
      [&](const std::string& candidate) -> base::Status {
        store_.suppress()->mark(abs->absolute());
        store_.suppress()->mark(store_.root() / candidate);
        return {};
      },
      [&](const std::string&, const std::string& error) { return fmt::format("move {} to {}: {}", rel, sink, error); });
}

// Puts a file or board back where its sink path says it came from: "Trash/Storage/img/a.png" has
// the origin "Storage/img/a.png". Returns the path it was given, whose name may differ if the old
// one has been taken since.
base::Result<std::string> Notes::restore_file(std::string_view rel) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(valid.error());
  if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  auto root = store_.open_root();
  if (!root) return base::fail(root.error());
  auto abs = resolve_in_root(*root, rel);
  if (!abs) return base::fail(abs.error());
  std::string_view origin;
  // Both spellings of the sinks are accepted. A path with none of these prefixes, or with nothing
  // after one, leaves the origin empty and is refused below.
  for (std::string_view prefix : {"Archive/", "Trash/", "archive/", "trash/"}) {
    if (rel.starts_with(prefix)) {
      origin = rel.substr(prefix.size());
      break;
    }
  }
  if (origin.empty()) return base::fail(fmt::format("file is not in Archive or Trash: {}", rel));
  // A plain file must come from the storage folder, while a board may come from elsewhere, subject
  // to the writable test further down.
  const bool restorable =
      (origin.starts_with(store_.unrestricted() ? "Storage/" : "storage/") || origin.ends_with(".excalidraw")) &&
      regular_file_at(*abs);
  if (!restorable) return base::fail(fmt::format("file has no restorable storage origin: {}", rel));
  const std::string name(last_component(origin));
  if (name.empty()) return base::fail(fmt::format("file has no name: {}", rel));
  const std::string folder(folder_of_rel(origin));
  // The origin is read from the sink path, which anyone can name: it must be
  // a place this store writes (the storage lane, or where boards may live),
  // never the reserved part of a contract vault or the space outside it.
  if (auto writable = store_.ensure_writable(rel); !writable) return base::fail(std::move(writable.error()));
  const std::string_view storage_prefix = store_.unrestricted() ? "Storage/" : "storage/";
  // The prefix alone does not settle it: the zone must be Storage too. An origin that passes both
  // needs no further test, and any other must be writable by the store's general rule.
  const bool storage_lane =
      origin.starts_with(storage_prefix) && classify_vault_path(store_.unrestricted(), origin) == VaultZone::Storage;
  if (!storage_lane) {
    if (auto writable = store_.ensure_writable(origin); !writable) return base::fail(std::move(writable.error()));
  }
  if (auto made = made_folder(*root, folder, "create"); !made) return base::fail(made.error());
  return move_to_free_name(
      *abs, [&] { return unique_file_path(*root, folder, name); },
      [&](const std::string& candidate) -> base::Status {
        store_.suppress()->mark(abs->absolute());
        store_.suppress()->mark(store_.root() / candidate);
        return {};
      },
      [&](const std::string&, const std::string& error) { return fmt::format("restore {}: {}", rel, error); });
}

// Takes an item out of the vault and forgets it in the index. The reference may be an id or a
// path, so the id is also looked up by path; it stays unset when no entry has that path.
base::Status Notes::purge(std::string_view reference) {
  auto rel = store_.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  std::optional<std::string> id;
  for (const auto& [note_id, path] : store_.note_index()) {
    if (path == *rel) {
      id = note_id;
      break;
    }
  }
  if (auto writable = store_.ensure_writable(*rel); !writable) return writable;
  std::string name(last_component(*rel));
  if (name.empty()) name = fmt::format("{}.md", reference);
  auto item = store_.place(*rel);
  if (!item) return base::fail(item.error());
  // The index is touched only after the item is gone, so a failed purge leaves the note known and
  // findable.
  if (auto trashed = trash_item(*item, name, *rel); !trashed) return trashed;
  // Erased under both keys: given a path, the second erase removes the entry; given the id, the
  // first one does and the second finds nothing.
  store_.note_index().erase(std::string(reference));
  if (id) store_.note_index().erase(*id);
  store_.write_index_cache();
  return {};
}

// Hands the item to the desktop Trash when the store uses it. If that is off or does not succeed,
// the item goes to ".velkin/trash" inside the vault instead, and the desktop failure is not
// reported.
base::Status Notes::trash_item(const platform::files::BeneathPath& item, std::string_view name, std::string_view rel) {
  const fs::path abs = item.absolute();
  store_.suppress()->mark(abs);
  // The desktop Trash is another program's: it is handed the item by name.
  if (store_.system_trash() && store_.trash().move_to_trash(abs)) return {};

  auto folder = resolve_in_root(item.root(), ".velkin/trash");
  if (!folder) return base::fail(folder.error());
  if (auto made = platform::files::create_folders(*folder); !made) {
    return base::fail(fmt::format("create trash: {}", base::system_error_text(made.error())));
  }
  const std::string file(name);
  // The counter goes in front so that the extension stays at the end: with "a.md" taken the next
  // tries are "2-a.md" and "3-a.md". A name whose place can't be formed also ends the search, and
  // is left for the move to report.
  auto pick = [&] {
    std::string candidate = file;
    for (std::uint64_t counter = 2;; ++counter) {
      auto place = folder->child(candidate);
      if (!place || !platform::files::stat_at(*place)) break;
      candidate = fmt::format("{}-{}", counter, file);
    }
    return ".velkin/trash/" + candidate;
  };
  auto moved = move_to_free_name(
      item, pick,
      [&](const std::string& candidate) -> base::Status {
        // Compared as text after "." and ".." are folded away: a destination whose path relative
        // to the root is empty or starts with ".." is refused.
        fs::path destination = (store_.root() / candidate).lexically_normal();
        auto inside = destination.lexically_relative(store_.root());
        if (inside.empty() || inside.native().starts_with("..")) {
          return base::fail("trash destination escaped the corpus");
        }
        // The test above never looks at the disk, so the candidate is also resolved through the
        // root's handle.
        if (auto checked = resolve_in_root(item.root(), candidate); !checked) return base::fail(checked.error());
        return {};
      },
      [&](const std::string&, const std::string& error) { return fmt::format("trash {}: {}", rel, error); });
  if (!moved) return base::fail(moved.error());
  return {};
}

// Runs relocate_note as the apply step of guarded_edit, with the id taken from the bytes that edit
// has just read rather than from the index. A note without an id is refused.
base::Result<NoteMeta> Notes::relocate_note_locked(std::string_view rel, std::string_view target_folder) {
  auto place = store_.place(rel);
  if (!place) return base::fail(place.error());
  std::optional<base::Result<NoteMeta>> moved;
  EditSteps steps;
  steps.read = read_bytes([&](const std::error_code& error) {
    return fmt::format("read {}: {}", rel, base::system_error_text(error));
  });
  steps.check = utf8_or(fmt::format("read {}: stream did not contain valid UTF-8", rel));
  steps.apply = [&](Found& bytes) -> base::Outcome<Change> {
    ParsedNote parsed = parse_frontmatter(*bytes);
    if (!parsed.frontmatter || !parsed.frontmatter->id || parsed.frontmatter->id->empty()) {
      return base::fail("note has no id");
    }
    // The outcome, good or bad, leaves through `moved`. The step itself reports done either way,
    // so guarded_edit's error covers only reading, checking and a missing id.
    moved = relocate_note(*parsed.frontmatter->id, rel, target_folder);
    return Change::done();
  };
  auto edited = guarded_edit(*place, store_.clock(), steps);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  // Relies on a successful guarded_edit having run the apply step; without that `moved` would be
  // empty here.
  return std::move(*moved);
}

}  // namespace store
