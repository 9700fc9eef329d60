#pragma once
// A note's metadata block as the note's information panel sees it, and the
// panel's edits: one user field, the pinned flag, the locked line.
//
// Every edit rewrites only the block, under the note's lock file, through the
// guarded edit (guarded_edit.h); the body is never touched. The edits work on
// Markdown notes of the vault alone: a reference that names any other file
// (the vault's settings, its contract file, an attachment) is refused, so no
// metadata line can be planted in a file that is not a note. No key or value
// may carry a line break, and no key a ":", so one field can never add
// another line to the block.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "store/front_matter.h"

namespace store {

class CorpusStore;

// Keys the application owns; a user field may not use them.
inline constexpr std::array<std::string_view, 12> kManagedFieldKeys = {
    "id",      "owner",   "pinned",  "origin",   "locked",        "secure",
    "created", "updated", "aliases", "view_tag", "secure_origin", "local_ai_allowed"};

// Keys the organizer's filing owns; a user field may not use them either.
inline constexpr std::array<std::string_view, 9> kAiFilerFieldKeys = {
    "area", "tags", "links", "summary", "anchors", "filed_by", "filed_at", "suggested_area", "area_confidence"};

inline constexpr std::string_view kFieldNeedsNameRefusal = "a field needs a name";

// "not a Markdown note of this vault: {}" with the vault-relative path.
std::string not_a_note_refusal(std::string_view rel);

// The vault-relative path of the Markdown note a reference (note id or
// vault-relative path) names: the file must end in ".md" and lie in a part of
// the vault the application owns (Library or Storage; everywhere in a plain
// folder). Errors: resolve_note_rel's ("note not found: {}"), then
// not_a_note_refusal.
base::Result<std::string> resolve_markdown_note(CorpusStore& store, std::string_view reference);

// The block lines a user may edit, in order and unchanged: every line that
// is not blank and whose key (text before the first ":", trimmed) is not a
// managed key. Lines without ":" and lines with a filer key are kept.
std::vector<std::string> editable_field_lines(const std::vector<std::string>& lines);

// The information panel's record of a note.
struct FrontmatterPanel {
  std::string id;       // the block's id, "" when none
  std::string created;  // "" when none
  std::string updated;  // "" when none
  bool locked = false;
  bool secure = false;
  bool local_ai_allowed = true;
  bool pinned = false;
  std::vector<std::string> fields;

  bool operator==(const FrontmatterPanel&) const = default;
};

// Keys, in order: id, created, updated, locked, secure, localAiAllowed,
// pinned, fields.
base::OrderedJson to_json(const FrontmatterPanel& panel);

// Reads the note's block for the panel. A note that is not marked secure but
// whose body holds secret-shaped content, or (outside a plain folder) whose
// title or file name carries one of the vault's secure keywords, is reported
// secure and, in a writable vault, protected on the spot
// (Notes::set_secure); a failed protection is reported on standard error and
// the panel still says secure. Errors: resolve_note_rel's, resolve_in_root's,
// the read's own text.
base::Result<FrontmatterPanel> read_frontmatter_panel(CorpusStore& store, std::string_view reference);

// Sets (or, with a blank value, removes) the user field `key`: every line
// with that key goes, then "{key}: {value}" (both trimmed) is appended after
// the other lines. Checks in order: kFieldNeedsNameRefusal, "`{}` is managed
// by velkin, not editable here", "`{}` belongs to the AI filer — not
// editable here", a line break in key or value ("a front-matter value cannot
// contain a line break"), a ":" in the key ("invalid front-matter key: {}"),
// the note reference, CorpusStore::ensure_writable, then the guarded
// edit's lock, read and write sentences. The watcher is told to ignore the
// write.
base::Status set_note_field(CorpusStore& store, std::string_view reference, std::string_view key,
                            std::string_view value);

// Sets the managed pinned value ("pinned: true" / "pinned: false"). Checks:
// the two write guards (out of range, read-only), the note reference, then
// the guarded edit's sentences.
base::Status set_note_pinned(CorpusStore& store, std::string_view reference, bool pinned);

// Removes every locked line and, when `locked`, appends "locked: true".
// Checks as set_note_pinned.
base::Status set_note_locked(CorpusStore& store, std::string_view reference, bool locked);

// Sets (or, with a blank value, removes) one field of the organizer's filing
// (kAiFilerFieldKeys) in the Markdown note at the vault-relative `rel`:
// every line with that key goes, then "{key}: {value}" (value trimmed) is
// appended. Which key, and whether the organizer may write the note, are the
// caller's to check first. Errors: the place refusals, the guarded edit's
// lock sentences, the read error's own text, "stream did not contain valid
// UTF-8", append_frontmatter_field's refusals, the write error. The watcher
// is told to ignore the write.
base::Status set_filer_field(CorpusStore& store, std::string_view rel, std::string_view key, std::string_view value);

// One note's metadata block rewritten under the note's lock file, the road
// the field edits above share (they resolve the reference to a Markdown note
// first; this road takes any note). In order: the reference is resolved (a
// note id or a vault-relative path); the note's lock file is taken; the whole
// file is read as UTF-8 text (a failure is the error's own text); the text
// is split into block and body (no complete block: an empty one, the whole
// text as body); `edit` changes the block; with `suppress` the path is
// marked in the root's suppress set so that its watcher ignores the write;
// block and body are written back atomically; the lock file is removed on
// every path. Callers check their write guards first.
[[nodiscard]] base::Status rewrite_note_block(CorpusStore& store, std::string_view reference, bool suppress,
                                              const std::function<void(NoteFrontmatter&)>& edit);

}  // namespace store
