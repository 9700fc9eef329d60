/*
 * Lets an agent create, rewrite, patch and move notes and create folders, and qualifies the
 * store's results for the root. create_note and replace_body check the text before the store
 * writes anything. patch_note works out a full body in memory and hands it on with the same
 * revision, so a patch and a full rewrite end in the same guarded write. Rewrites and moves read
 * the note through read_for_ai, so a note which that reader refuses cannot be changed or moved
 * here either.
 */
#include "workspace/note_operations.h"

#include <fmt/format.h>

#include <cerrno>

#include "base/unicode.h"
#include "organizer/librarian_write_guard.h"
#include "organizer/note_filing.h"
#include "store/front_matter.h"
#include "store/guarded_edit.h"
#include "store/note_body_edit.h"
#include "store/note_records.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/readers.h"
#include "store/revision.h"
#include "store/secret_shape.h"
#include "store/vault_zones.h"
#include "workspace/agent_reads.h"
#include "workspace/main_operations.h"
#include "workspace/note_operations_core.h"

namespace workspace {
namespace {

// The slash keeps look-alikes out: "wiki/a.md" is inside, "wikipedia/a.md" is not.
bool in_library(std::string_view rel) { return rel == "wiki" || rel.starts_with("wiki/"); }

bool locked(std::string_view text) {
  store::ParsedNote parsed = store::parse_frontmatter(text);
  return parsed.frontmatter && store::frontmatter_flag(parsed.frontmatter->lines, store::frontmatter_locked);
}

// The note text of a new note: the title as its first-level heading unless
// the body already opens with exactly that heading.
base::Result<std::string> compose_note_text(std::string_view title, std::string_view body) {
  std::string_view trimmed = base::trim(body);
  if (trimmed.empty()) return fmt::format("# {}\n", title);
  std::string_view first = trimmed.substr(0, trimmed.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  // The space is part of the test, so a body that opens with "## Steps" gets the title heading put
  // above it. With the title "Plan", a body "# Plan" stays as it is plus a line feed, while a body
  // "x" becomes the heading, a blank line and "x".
  if (first.size() >= 2 && first.starts_with("# ")) {
    std::string_view heading = base::trim(first.substr(2));
    if (heading != title) {
      return base::fail(
          fmt::format("body H1 {} conflicts with title {}; use one matching H1 or omit it", heading, title));
    }
    return fmt::format("{}\n", trimmed);
  }
  return fmt::format("# {}\n\n{}\n", title, trimmed);
}

}  // namespace

base::Result<std::string> validate_title(std::string_view title) {
  std::string_view trimmed = base::trim(title);
  if (trimmed.empty()) return base::fail("a note needs a title");
  if (trimmed.find_first_of("\r\n") != std::string_view::npos) return base::fail("a note title must be one line");
  std::size_t pos = 0;
  // Decoded by code point, because bytes 0x80 to 0x9f also occur inside ordinary UTF-8 letters:
  // "À" is C3 80 and must pass.
  while (pos < trimmed.size()) {
    char32_t cp = base::next_code_point(trimmed, pos);
    if (cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f)) {
      return base::fail("a note title must not contain control characters");
    }
  }
  if (trimmed.starts_with('#')) return base::fail("pass the title text without Markdown heading markers");
  return std::string(trimmed);
}

base::Status validate_body(std::string_view body) {
  std::size_t start = body.find_first_not_of("\t\n\r ");
  if (start == std::string_view::npos) return {};
  std::string_view rest = body.substr(start);
  // Only a first line of exactly three dashes is refused, once the white space around it is gone;
  // "----" or a later "---" passes.
  std::string_view first = base::trim_end(rest.substr(0, rest.find('\n')));
  if (first == "---") {
    return base::fail("note bodies are editor Markdown without YAML frontmatter; Velkin preserves managed frontmatter");
  }
  return {};
}

base::Result<NoteMetaRecord> create_note(OpenRoot& root, std::string_view title_text, std::string_view body,
                                         std::string_view main_parent) {
  auto title = validate_title(title_text);
  if (!title) return base::fail(title.error());
  if (auto valid = validate_body(body); !valid) return base::fail(valid.error());
  auto text = compose_note_text(*title, body);
  if (!text) return base::fail(text.error());
  // Tested on the composed text, so a secret in the title is caught like one in the body.
  if (store::secret::contains_secret_shape(*text)) {
    return base::fail("the new note looks sensitive \u2014 a remote agent may not create or retain it");
  }
  auto& store = root.store;
  std::string_view intake = store.unrestricted() ? std::string_view("Inbox") : store::kContractInbox;
  auto meta = store.notes().create_with_policy(intake, *text, false);
  if (!meta) return base::fail(meta.error());
  // Placement needs the id the store has just given the note, so it follows the creation. Other
  // roots skip it, as edit_main would refuse them.
  if (root.is_default()) {
    if (auto placed = place_in_main(root, meta->id, main_parent); !placed) return base::fail(placed.error());
  }
  return qualify_for_root(root, *meta);
}

namespace detail {

base::Result<store::NoteMeta> replace_body(OpenRoot& root, std::string_view reference, std::string_view body,
                                            std::string_view expected_revision) {
  if (auto valid = validate_body(body); !valid) return base::fail(valid.error());
  // An agent may not put into an existing note what it may not create: the
  // note would turn unreadable to agents with the secret inside it.
  if (store::secret::contains_secret_shape(body)) return base::fail(std::string(kSensitiveBodyRefusal));
  if (base::trim(expected_revision).empty()) {
    return base::fail("expectedRevision is required; read the item immediately before editing it");
  }
  auto& store = root.store;
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  // Notes under wiki take the librarian's guard unless the root is unrestricted; the rest take the
  // store's own writability test. The result stays in a named local, so whatever it holds lasts
  // until the write below is over.
  auto guard = !store.unrestricted() && in_library(*rel) ? organizer::librarian_write_guard(store, *rel)
                                                         : store.ensure_writable(*rel);
  if (!guard) return base::fail(guard.error());
  auto abs = store::resolve_in_root(store.root(), *rel);
  if (!abs) return base::fail(abs.error());

  // The lock is made in the note's folder as found from the root's handle, so
  // a folder swapped for a link after the check cannot carry it outside.
  auto read = [&](const platform::files::BeneathPath&) -> base::Outcome<store::Found> {
    auto current = store.notes().read_for_ai(*rel, false);
    if (!current) return base::fail(current.error());
    return std::move(*current);
  };
  auto check = [&](const store::Found& current) -> base::Outcome<void> {
    // Both tests run on the text that the read callback returned, not on an earlier copy. The lock
    // flag comes first, so a locked note is reported as locked even when the revision is stale
    // too.
    if (locked(*current)) return base::fail("note is locked \u2014 an external agent may not edit it");
    return store::verify_revision(expected_revision, *current);
  };
  auto written =
      store::replace_note_body(store, *abs, *rel, body, read, check, [&] { return store.wire_id_of(*rel); });
  if (!written) return base::fail(std::move(written.error().sentence));
  return std::move(written->note);
}

}  // namespace detail

base::Result<NoteMetaRecord> check_note_writable(OpenRoot& root, std::string_view reference, std::string_view body,
                                                 std::string_view expected_revision) {
  // This does write: success means the body has been replaced, so it cannot serve as a dry run.
  auto meta = detail::replace_body(root, reference, body, expected_revision);
  if (!meta) return base::fail(meta.error());
  return qualify_for_root(root, *meta);
}

base::Result<NoteMetaRecord> patch_note(OpenRoot& root, std::string_view reference, std::string_view old_text,
                                        std::string_view new_text, std::string_view expected_revision) {
  // With an empty oldText the search below would never advance.
  if (old_text.empty()) return base::fail("oldText must not be empty");
  auto document = note_metrics(root, reference);
  if (!document) return base::fail(document.error());
  // Checked here so that matches are counted in the text the caller read. The same revision is
  // passed on and tested again for the write, which catches a change made in between.
  if (expected_revision != document->revision) {
    return base::fail(fmt::format("revision conflict: expected {}, found {}; read the item again before editing",
                                  expected_revision, document->revision));
  }
  const std::string& body = document->note.body;
  std::size_t matches = 0;
  std::size_t first = std::string::npos;
  // Matches are counted without overlap: "aa" in "aaaa" is found at 0 and 2, which makes 2 and is
  // refused.
  for (std::size_t at = body.find(old_text); at != std::string::npos; at = body.find(old_text, at + old_text.size())) {
    if (matches++ == 0) first = at;
  }
  if (matches != 1) return base::fail(fmt::format("oldText must match exactly once; found {} matches", matches));
  std::string patched = body;
  patched.replace(first, old_text.size(), new_text);
  // The whole patched body goes through validate_body and the secret test, so a small replacement
  // cannot piece together what a full rewrite would be refused.
  return check_note_writable(root, reference, patched, expected_revision);
}

base::Result<NoteMetaRecord> move_note(OpenRoot& root, std::string_view reference, std::string_view destination) {
  auto& store = root.store;
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  auto current = store.notes().read_for_ai(*rel, false);
  if (!current) return base::fail(current.error());
  if (locked(*current)) return base::fail("note is locked \u2014 an external agent may not move it");
  // The filer's move applies only when both ends lie under wiki and the root is not unrestricted.
  // A move into or out of wiki goes to the store's own move_note.
  auto moved = !store.unrestricted() && in_library(*rel) && in_library(destination)
                   ? organizer::filer_move(store, *rel, destination)
                   : store.notes().move_note(*rel, destination);
  if (!moved) return base::fail(moved.error());
  return qualify_for_root(root, *moved);
}

base::Result<FolderMetaRecord> create_disk_folder(OpenRoot& root, std::string_view name,
                                                  const std::optional<std::string>& parent) {
  std::optional<std::string_view> under;
  // This only borrows the caller's string, which outlives the call; a missing parent stays nullopt
  // and does not turn into an empty name.
  if (parent) under = *parent;
  auto folder = root.store.notes().create_folder(name, under);
  if (!folder) return base::fail(folder.error());
  return qualify_folder_for_root(root, *folder);
}

}  // namespace workspace
