// The store's secure notes: turning protection on and off, and moving a
// note into another folder while rewriting its metadata.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/aliases.h"
#include "platform/atomic_write.h"
#include "store/notes.h"
#include "store/front_matter.h"
#include "store/store_edit.h"
#include "store/note_fields.h"
#include "store/paths.h"
#include "store/placement.h"
#include "store/readers.h"
#include "store/secret_shape.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// The slash test keeps sibling names apart: with lane "Secure notes", "Secure notes/Bank" is
// inside but "Secure notes old" is not.
bool in_folder(std::string_view folder, std::string_view lane) {
  return folder == lane || (folder.size() > lane.size() && folder.starts_with(lane) && folder[lane.size()] == '/');
}

bool has_key(std::string_view line, std::string_view key) {
  auto found = frontmatter_line_key(line);
  return found && base::trim(*found) == key;
}

// Drops every line with one of the keys, duplicates included, whatever its value.
void remove_keys(std::vector<std::string>& lines, std::initializer_list<std::string_view> keys) {
  std::erase_if(lines, [&](const std::string& line) {
    return std::any_of(keys.begin(), keys.end(), [&](std::string_view key) { return has_key(line, key); });
  });
}

// The note's bytes as text; the failure is the bare system error.
base::Result<std::string> read_note_text(const platform::files::BeneathPath& abs) {
  auto bytes = platform::files::read_file_bytes(abs);
  if (!bytes) return base::fail(base::system_error_text(bytes.error()));
  // Text that is not valid UTF-8 is refused rather than repaired, so the callers stop before they
  // rewrite such a note.
  if (!base::is_valid_utf8(*bytes)) return base::fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

}  // namespace

base::Status Notes::set_secure(std::string_view reference, bool on) {
  if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  // Protection renames and moves the file into the secure lane: only a
  // Markdown note of the vault may be taken there, never another file.
  auto rel = resolve_markdown_note(store_, reference);
  if (!rel) return base::fail(rel.error());
  auto note = store_.place(*rel);
  if (!note) return base::fail(note.error());
  // set_secure_protection reads, rewrites and may move the note; it also
  // runs inside the note writer's own edit, so it does not lock by itself.
  auto apply = [&](Found&) -> base::Outcome<Change> {
    // The note is addressed by `rel`, so the `Found` argument goes unused; the metadata of a moved
    // note is dropped because only a status is returned.
    auto done = set_secure_protection(*rel, on);
    if (!done) return base::fail(std::move(done.error()));
    return Change::done();
  };
  return edit_status(edit_file(store_, *note, {.read = nullptr, .apply = apply}));
}

// Turning protection on flags the note first and then moves it into the lane; turning it off moves
// it out first and then strips the flags. The result holds metadata only when turning on moved the
// note. It is empty when the note was already in the lane and after turning off, even if that
// moved it.
base::Result<std::optional<NoteMeta>> Notes::set_secure_protection(std::string_view rel_view, bool on) {
  const std::string rel(rel_view);
  auto abs = store_.place(rel);
  if (!abs) return base::fail(abs.error());
  auto text = read_note_text(*abs);
  if (!text) return base::fail(text.error());
  ParsedNote parsed = parse_frontmatter(*text);
  NoteFrontmatter fm = parsed.frontmatter.value_or(NoteFrontmatter{});
  const std::string rest(parsed.body);
  // Checked before anything is written, so a refusal leaves the note and its place unchanged.
  if (!on && store::secret::contains_secret_shape(rest)) {
    return base::fail("Remove the detected secret from the note before removing secure protection");
  }
  // The id is what `relocate_note` files the new path under, and turning off uses it to find the
  // note again after the move.
  if (!fm.id || fm.id->empty()) return base::fail("secure notes require a stable frontmatter id");
  const std::string id = *fm.id;
  const std::string folder(folder_of_rel(rel));
  const std::string lane(store_.unrestricted() ? "Secure notes" : kContractSecure);
  const bool in_lane = in_folder(folder, lane);

  if (on) {
    const bool has_origin =
        std::any_of(fm.lines.begin(), fm.lines.end(), [](const std::string& l) { return has_key(l, "secure_origin"); });
    // Remembers where to return the note: one protected in "Work/Bank" gets "secure_origin:
    // Work/Bank". An origin line already there is kept, so protecting again does not overwrite it.
    if (!in_lane && !has_origin) fm.lines.push_back(fmt::format("secure_origin: {}", folder));
    // Removing first leaves exactly one "secure" line, even if the note held "secure: false" or
    // several of them.
    remove_keys(fm.lines, {"secure"});
    fm.lines.push_back("secure: true");
    // The path is listed before the flagged text is written; if listing fails, the note is still
    // untouched.
    if (auto listed = gitignore_add(rel); !listed) return base::fail(listed.error());
    store_.suppress()->mark(abs->absolute());
    if (auto written = platform::files::write_atomic(*abs, render_frontmatter(fm, rest), platform::files::kWritePrefix);
        !written) {
      return base::fail(written.error());
    }
    if (in_lane) return std::optional<NoteMeta>();
    // `relocate_note` reads the file afresh, so the write above has to come first. It finds the
    // secure flag there and therefore lists the new path and unlists the old one.
    auto moved = relocate_note(id, rel, lane);
    if (!moved) return base::fail(moved.error());
    return std::optional<NoteMeta>(std::move(*moved));
  }

  // The first line that yields an origin wins; later ones are ignored.
  std::optional<std::string> origin;
  for (const auto& line : fm.lines) {
    if (auto value = frontmatter_secure_origin(line)) {
      origin = std::string(base::trim(*value));
      break;
    }
  }
  // An origin inside the lane would send the note straight back, so it counts as missing and the
  // inbox is used. An origin that is present but empty is kept as an empty target, which skips the
  // folder validation below.
  std::string target = origin && !in_folder(*origin, lane)
                           ? *origin
                           : std::string(store_.unrestricted() ? "Inbox" : kContractInbox);
  std::string current = rel;
  // A flagged note that lies outside the lane stays where it is and only loses its flags.
  if (in_lane) {
    // The origin line is text anyone can edit: the folder it names must be a
    // real folder of this vault where the store may write, never a link out
    // of the vault or a reserved part of it.
    if (!target.empty()) {
      if (auto valid = validate_folder_rel(target); !valid) return base::fail(valid.error());
    }
    if (auto writable = store_.ensure_writable(target); !writable) return base::fail(writable.error());
    auto moved = relocate_note(id, rel, target);
    if (!moved) return base::fail(moved.error());
    // The move may have changed the file name as well as the folder, so the path is looked up
    // again by id instead of being built from `target`.
    auto found = store_.resolve_note_rel(id);
    if (!found) return base::fail(found.error());
    current = std::move(*found);
  }
  auto current_abs = store_.place(current);
  if (!current_abs) return base::fail(current_abs.error());
  // `relocate_note` has rewritten the front matter, so the text parsed at the start is stale;
  // writing it back would undo those changes.
  auto again = read_note_text(*current_abs);
  if (!again) return base::fail(again.error());
  ParsedNote reparsed = parse_frontmatter(*again);
  NoteFrontmatter fm2 = reparsed.frontmatter.value_or(NoteFrontmatter{});
  remove_keys(fm2.lines, {"secure", "local_ai_allowed", "secure_origin"});
  store_.suppress()->mark(current_abs->absolute());
  if (auto written = platform::files::write_atomic(*current_abs, render_frontmatter(fm2, reparsed.body),
                                                   platform::files::kWritePrefix);
      !written) {
    return base::fail(written.error());
  }
  // Unlisting comes last: if the write above fails, the note keeps both its secure flag and its
  // ignore entry.
  if (auto unlisted = gitignore_remove(current); !unlisted) return base::fail(unlisted.error());
  return std::optional<NoteMeta>();
}

// Rewrites the note at its old path and then moves the finished file, naming it after the title
// derived from its body. All metadata changes are gathered in `fm` before the single write, and
// the index is updated only once the move has succeeded.
base::Result<NoteMeta> Notes::relocate_note(std::string_view id, std::string_view rel_view,
                                                  std::string_view target_view) {
  const std::string rel(rel_view);
  const std::string target(target_view);
  auto root = store_.open_root();
  if (!root) return base::fail(root.error());
  auto abs = resolve_in_root(*root, rel);
  if (!abs) return base::fail(abs.error());
  auto bytes = platform::files::read_file_bytes(*abs);
  if (!bytes) return base::fail(fmt::format("read {}: {}", rel, base::system_error_text(bytes.error())));
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", rel));
  ParsedNote parsed = parse_frontmatter(*bytes);
  NoteFrontmatter fm = parsed.frontmatter.value_or(NoteFrontmatter{});
  const std::string body(note_body_after_block(parsed.frontmatter.has_value(), parsed.body));
  const std::string title = derive_title(body);
  const std::string old_folder(folder_of_rel(rel));

  // The file is about to be named after its title, so a differing old name would be lost; this
  // runs while `fm` can still be changed.
  if (file_stem_title(rel) != title_slug(title)) {
    if (auto kept = maintain_aliases(fm, rel, title, title, id); !kept) return base::fail(kept.error());
  }
  // Moving a note under this folder is enough to flag it: `secure` below reads the line added
  // here, which also brings the ignore entries.
  if (in_folder(target, "Secure notes") && !frontmatter_flag(fm.lines, frontmatter_secure)) {
    fm.lines.push_back("secure: true");
  }
  // A note going from "Work" into a sink records "Work"; from one sink to another it keeps that
  // value, and leaving the sinks clears it.
  if (!in_lifecycle_sink(target)) {
    fm.origin.reset();
  } else if (!in_lifecycle_sink(old_folder)) {
    fm.origin = old_folder;
  }
  if (!target.empty()) {
    if (auto valid = validate_folder_rel(target); !valid) return base::fail(valid.error());
    auto folder = resolve_in_root(*root, target);
    if (!folder) return base::fail(folder.error());
    if (auto made = platform::files::create_folders(*folder); !made) {
      return base::fail(fmt::format("create folder {}: {}", target, base::system_error_text(made.error())));
    }
  }
  const std::string name = title_slug(title) + ".md";
  std::string new_rel = unique_note_path(*root, target, name);

  // Read before the write below, which would change the modification time. The file's times only
  // replace stamps that are absent or do not parse.
  auto [file_created, file_modified] = file_modified_ms(*abs, store_.clock());
  if (!(fm.created && parse_stamp_ms(*fm.created))) fm.created = stamp_from_ms(file_created, store_.clock());
  if (!(fm.updated && parse_stamp_ms(*fm.updated))) fm.updated = stamp_from_ms(file_modified, store_.clock());
  fm.id = std::string(id);
  const std::string text = render_frontmatter(fm, fmt::format("\n{}", body));
  const bool secure = frontmatter_flag(fm.lines, frontmatter_secure);

  // Listed before the move, so a secure note does not arrive at a path that is not yet ignored.
  if (secure && new_rel != rel) {
    if (auto listed = gitignore_add(new_rel); !listed) return base::fail(listed.error());
  }
  store_.suppress()->mark(abs->absolute());
  store_.suppress()->mark(root->path() / new_rel);
  if (auto written = platform::files::write_atomic(*abs, text, platform::files::kWritePrefix); !written)
    return base::fail(written.error());
  if (new_rel != rel) {
    bool first = true;
    // The first candidate is `new_rel`, already marked and listed above. Once the callback has
    // cleared `first`, each further attempt asks for a fresh free name, and that name must be
    // marked and, for a secure note, listed too.
    auto placed = move_to_free_name(
        *abs, [&] { return first ? new_rel : unique_note_path(*root, target, name); },
        [&](const std::string& candidate) -> base::Status {
          if (!first) {
            store_.suppress()->mark(root->path() / candidate);
            if (secure) {
              if (auto listed = gitignore_add(candidate); !listed) return listed;
            }
          }
          first = false;
          return {};
        },
        [&](const std::string& candidate, const std::string& error) {
          return fmt::format("move {} to {}: {}", rel, candidate, error);
        });
    if (!placed) return base::fail(placed.error());
    new_rel = std::move(*placed);
    // The old path is unlisted only after the file has left it. The result is ignored because the
    // move is already done and a leftover entry should not report it as failed.
    if (secure) (void)gitignore_remove(rel);
  }
  store_.note_index()[std::string(id)] = new_rel;
  store_.write_index_cache();

  NoteMeta meta = written_note_meta(store_.unrestricted(), new_rel, id, fm, body, store_.clock());
  // `folder_id` is the folder as displayed, while `disk_folder_id` keeps the real one, so the two
  // may differ.
  meta.folder_id = lane_display_folder(store_.unrestricted(), target);
  meta.disk_folder_id = target;
  meta.origin = in_lifecycle_sink(target) ? fm.origin : std::nullopt;
  return meta;
}

}  // namespace store
