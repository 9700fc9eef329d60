// The store's write side for notes: the shared write path, the unguarded
// and the revision-guarded write, note and folder creation, and discarding a
// blank note.
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/ulid.h"
#include "base/unicode.h"
#include "store/aliases.h"
#include "platform/atomic_write.h"
#include "store/notes.h"
#include "store/front_matter.h"
#include "store/guarded_edit.h"
#include "store/note_body_edit.h"
#include "store/note_records.h"
#include "store/paths.h"
#include "store/placement.h"
#include "store/readers.h"
#include "store/revision.h"
#include "store/secure_keywords.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace store {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWelcomeRel = "Welcome to Velkin.md";
constexpr std::string_view kPlainSecureLane = "Secure notes";

// The slash after the name is required, so that a folder which merely begins alike is not taken:
// "Secure notes/Tax" passes, "Secure notes old" does not.
bool under_plain_secure_lane(std::string_view folder) {
  return folder == kPlainSecureLane || (folder.starts_with(kPlainSecureLane) && folder.size() > kPlainSecureLane.size() &&
                                        folder[kPlainSecureLane.size()] == '/');
}

std::string_view file_name_of(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// The file name up to its last ".".
std::string_view stem_of(std::string_view rel) {
  // The folders are cut off first, so a dot in a folder name is not taken for the start of a
  // suffix: "a.b/note" gives "note" and "a/x.y.md" gives "x.y".
  std::string_view name = file_name_of(rel);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Creates a folder and the folders above it, each found from the root's
// handle; a link on the way is refused, never followed.
base::Status create_folder_at(const platform::files::RootDir& root, std::string_view rel) {
  auto folder = resolve_in_root(root, rel);
  if (!folder) return base::fail(folder.error());
  if (auto made = platform::files::create_folders(*folder); !made) {
    return base::fail(fmt::format("create folder {}: {}", rel, base::system_error_text(made.error())));
  }
  return {};
}

}  // namespace

std::string read_saved_note_error(std::string_view path, int error_number) {
  return fmt::format("read saved note {}: {}", path, base::system_error_text(error_number));
}

// The order matters: the new text is built from the file's present block, written at the old path,
// renamed to fit the title and then recorded in the index. A rename that fails therefore returns
// an error although the new body is already written at `rel`.
base::Result<NoteMeta> Notes::write_resolved(std::string_view id, std::string_view body, std::string rel) {
  auto root = store_.open_root();
  if (!root) return base::fail(root.error());
  auto abs = resolve_in_root(*root, rel);
  if (!abs) return base::fail(abs.error());
  auto existing = read_existing_text(*abs);
  if (!existing) return base::fail(existing.error());
  // When there is no text to read, an empty string stands in, and the block starts blank and is
  // filled in below.
  const std::string current = existing->value_or(std::string());
  ParsedNote parsed = parse_frontmatter(current);
  NoteFrontmatter fm = parsed.frontmatter.value_or(NoteFrontmatter{});
  // Taken before the write, because an atomic replacement can give the file new times.
  const std::int64_t file_created = file_modified_ms(*abs, store_.clock()).first;

  const std::string old_title = derive_title(note_body_after_block(parsed.frontmatter.has_value(), parsed.body));
  const std::string new_title = derive_title(body);
  // Aliases are left alone only when the title is unchanged and the file already bears its slug. A
  // note with the same title under another file name still goes through, since its name may change
  // below.
  if (!(old_title == new_title && stem_of(rel) == title_slug(old_title))) {
    if (auto kept = maintain_aliases(fm, rel, old_title, new_title, id); !kept) return base::fail(kept.error());
  }
  // The mark decides both whether .gitignore is kept in step and whether keyword protection still
  // has to be turned on.
  const bool already_secure = frontmatter_flag(fm.lines, frontmatter_secure);

  fm.id = std::string(id);
  // A stamp that does not parse is replaced like a missing one, by the file's own creation time
  // from above.
  if (!(fm.created && parse_stamp_ms(*fm.created))) fm.created = stamp_from_ms(file_created, store_.clock());
  fm.updated = store_.unrestricted() ? now_stamp(store_.clock()) : date_stamp(store_.clock());
  // The added line break parts the block from the body. note_body_after_block drops one on
  // reading, so "Hi" is stored as "\nHi" and comes back as "Hi", and a body that itself begins
  // with a line break keeps it.
  const std::string text = render_frontmatter(fm, fmt::format("\n{}", body));

  const std::string folder(folder_of_rel(rel));
  const std::string desired = title_slug(new_title) + ".md";
  // Run again for each retry, since the free name may have been taken meanwhile. The welcome note
  // keeps its file name whatever its title, and a file already named after its title stays without
  // a search. For "Work/Old.md" and the slug "Plan", a free name is sought in "Work" starting from
  // "Plan.md".
  auto pick_target = [&] {
    if (rel == kWelcomeRel || file_name_of(rel) == desired) return rel;
    return unique_note_path(*root, folder, desired, rel);
  };
  std::string target = pick_target();
  // Judged on the new title and the target path, as either may carry a keyword.
  const bool needs_keyword_protection =
      !already_secure && !store_.unrestricted() &&
      name_matches_secure_keywords(new_title, target, store_.librarian_rules().secure_keywords);

  // A secure note is listed in .gitignore before each write, at the place it
  // is written to: an entry that could not be made before is retried now,
  // and a note whose entry cannot be kept is not written.
  if (already_secure) {
    if (auto listed = gitignore_add(target); !listed) return base::fail(listed.error());
  }
  // Both names are marked before the disk is touched: the text lands at the old one, and the
  // rename then touches the new one.
  store_.suppress()->mark(abs->absolute());
  store_.suppress()->mark(store_.root() / target);
  if (auto written = platform::files::write_atomic(*abs, text, platform::files::kWritePrefix); !written)
    return base::fail(written.error());

  if (target != rel) {
    bool first = true;
    // The first attempt uses the target that is already marked and, for a secure note, listed. A
    // later attempt means that name was taken, so a new one is picked, then marked and listed
    // before the file moves there.
    auto placed = move_to_free_name(
        *abs,
        [&] {
          if (first) return target;
          return pick_target();
        },
        [&](const std::string& candidate) -> base::Status {
          if (!first) {
            store_.suppress()->mark(store_.root() / candidate);
            if (already_secure) {
              if (auto listed = gitignore_add(candidate); !listed) return listed;
            }
          }
          // Cleared here and not where the name is picked, because both callbacks must see the
          // same value during one attempt.
          first = false;
          return {};
        },
        [&](const std::string& candidate, const std::string& error) {
          return fmt::format("rename {} to {}: {}", rel, candidate, error);
        });
    if (!placed) return base::fail(placed.error());
    target = std::move(*placed);
    // Done only once the file has left the old name. If the removal fails, a spare line stays
    // behind and the save still succeeds.
    if (already_secure) (void)gitignore_remove(rel);
  }
  // Recorded even when the name did not change, so an id the index did not hold gains its entry.
  store_.note_index()[std::string(id)] = target;
  store_.write_index_cache();

  if (needs_keyword_protection) {
    // Comes last because it works on the file at its final name and may move it again. A record in
    // the answer describes the note at that new place and so replaces the one built below; none
    // means it stayed. A failure is only reported, since the body is already saved.
    auto protected_note = set_secure_protection(target, true);
    if (protected_note && *protected_note) return std::move(**protected_note);
    if (!protected_note) {
      std::fputs("secure keyword protection failed; the note is still refused to AI by its name\n", stderr);
    }
  }
  return written_note_meta(store_.unrestricted(), target, id, fm, body, store_.clock());
}

base::Result<NoteMeta> Notes::write(std::string_view id, std::string_view body) {
  auto rel = store_.rel_for_id(id);
  if (!rel) return base::fail(rel.error());
  if (auto writable = store_.ensure_writable(*rel); !writable) return base::fail(writable.error());
  return write_resolved(id, body, std::move(*rel));
}

base::Result<WriteResult> Notes::write_if_revision_with_body_base(std::string_view id, std::string_view body,
                                                                        std::string_view expected_revision,
                                                                        std::optional<std::string_view> expected_body) {
  auto rel = store_.rel_for_id(id);
  if (!rel) return base::fail(rel.error());
  if (auto writable = store_.ensure_writable(*rel); !writable) return base::fail(writable.error());
  auto abs = store_.place(*rel);
  if (!abs) return base::fail(abs.error());

  // Nothing is read yet. The reading, the check and the id go to replace_note_body as callables,
  // so the revision is compared with the bytes found during the edit and not with an earlier copy.
  auto read = read_bytes(
      [&](const std::error_code& error) { return fmt::format("read {}: {}", *rel, base::system_error_text(error)); });
  // A stale revision still passes when the caller's body base is the body
  // the file holds now: only the block changed meanwhile.
  auto check = [&](const Found& bytes) -> base::Outcome<void> {
    // Compared first, so bytes unchanged since the caller read them pass without being decoded or
    // parsed.
    if (revision_of(*bytes) == expected_revision) return {};
    if (!base::is_valid_utf8(*bytes)) {
      return base::fail(fmt::format("read {} as UTF-8: stream did not contain valid UTF-8", *rel));
    }
    ParsedNote parsed = parse_frontmatter(*bytes);
    std::string_view current_body = note_body_after_block(parsed.frontmatter.has_value(), parsed.body);
    // Say the caller read the body "A" and a pin change then gave the file a new revision. The
    // base "A" still equals the body on disk, so the save goes on. Had the body become "B", or
    // were no base given, verify_revision would give the answer.
    if (expected_body && *expected_body == current_body) return {};
    return verify_revision(expected_revision, *bytes);
  };
  auto written = replace_note_body(store_, *abs, *rel, body, read, check,
                                   [&]() -> base::Result<std::string> { return std::string(id); });
  if (!written) return base::fail(std::move(written.error().sentence));
  return std::move(*written);
}

base::Result<NoteMeta> Notes::create_with_policy(std::string_view folder_id, std::string_view body, bool secure) {
  const std::string title = derive_title(body);
  const bool requested_secure_lane = under_plain_secure_lane(folder_id);
  // Asking for the plain secure lane makes a note secure even without the flag or a keyword. The
  // path is passed empty because no file exists yet, so only the title can match.
  const bool goes_secure =
      secure || requested_secure_lane ||
      (!store_.unrestricted() && name_matches_secure_keywords(title, "", store_.librarian_rules().secure_keywords));
  std::string folder;
  if (goes_secure && !store_.unrestricted()) {
    // In the application's own layout every secure note goes to this one folder, whatever was
    // asked for. In an unrestricted folder "Secure notes/Tax" is kept as it is, while a secure
    // note asked for in "Work" lands in "Secure notes".
    folder = std::string(kContractSecure);
  } else if (goes_secure) {
    folder = requested_secure_lane ? std::string(folder_id) : std::string(kPlainSecureLane);
  } else {
    folder = std::string(folder_id);
  }
  // Asked about the folder chosen above, which may differ from `folder_id`, so that permission is
  // checked for the place really written to.
  if (auto writable = store_.ensure_writable(folder); !writable) return base::fail(writable.error());
  auto root = store_.open_root();
  if (!root) return base::fail(root.error());
  // An empty folder means the root, which is already open and needs no creation.
  if (!folder.empty()) {
    if (auto valid = validate_folder_rel(folder); !valid) return base::fail(valid.error());
    if (auto made = create_folder_at(*root, folder); !made) return base::fail(made.error());
  }

  NoteFrontmatter fm;
  fm.id = base::new_ulid(store_.clock());
  fm.created = now_stamp(store_.clock());
  // Copied from the one stamp, so a new note shows equal times even if the clock moves on.
  fm.updated = fm.created;
  fm.pinned = false;
  fm.lines.push_back("aliases: []");
  if (!store_.unrestricted()) {
    // The folder was replaced above, so the shelf line is where the requested lane survives. A
    // note made secure only by the flag or its title starts on "Inbox" like an ordinary one.
    std::string shelf = goes_secure && requested_secure_lane ? std::string(folder_id) : std::string("Inbox");
    for (std::string line : {std::string("owner: velkin"), fmt::format("shelf: [{}]", shelf), std::string("reach: []"),
                             std::string("area:"), std::string("summary:"), std::string("tags: []"),
                             std::string("links: []")}) {
      fm.lines.push_back(std::move(line));
    }
  }
  // Part of the first text, so the file never appears on disk without its mark.
  if (goes_secure) fm.lines.push_back("secure: true");
  const std::string text = render_frontmatter(fm, fmt::format("\n{}", body));
  const std::string name = title_slug(title) + ".md";

  // Each attempt picks a name again, and the mark and the .gitignore entry come before the file is
  // written there. If the entry cannot be made, the error is returned and the note is not created.
  auto placed = write_to_free_name(
      *root, text, [&] { return unique_note_path(*root, folder, name); },
      [&](const std::string& candidate) -> base::Status {
        store_.suppress()->mark(store_.root() / candidate);
        if (goes_secure) return gitignore_add(candidate);
        return {};
      });
  if (!placed) return base::fail(placed.error());
  // The index takes the path really used, which differs from the wanted name when that was taken.
  store_.note_index()[*fm.id] = *placed;
  store_.write_index_cache();
  return written_note_meta(store_.unrestricted(), *placed, *fm.id, fm, body, store_.clock());
}

base::Result<FolderMeta> Notes::create_folder(std::string_view name, std::optional<std::string_view> parent) {
  if (auto valid = validate_folder_name(name); !valid) return base::fail(valid.error());
  std::string rel(name);
  // An empty parent counts as none: the folder is made at the root and its record carries no
  // parent id.
  const bool has_parent = parent && !parent->empty();
  if (has_parent) {
    if (auto valid = validate_folder_rel(*parent); !valid) return base::fail(valid.error());
    // The name was checked as a single folder name before joining, the parent as a whole path: "b"
    // under "a/c" gives "a/c/b".
    rel = fmt::format("{}/{}", *parent, name);
  }
  if (auto writable = store_.ensure_writable(rel); !writable) return base::fail(writable.error());
  auto root = store_.open_root();
  if (!root) return base::fail(root.error());
  store_.suppress()->mark(store_.root() / rel);
  if (auto made = create_folder_at(*root, rel); !made) return base::fail(made.error());
  FolderMeta meta;
  meta.id = rel;
  meta.name = std::string(name);
  if (has_parent) meta.parent_id = std::string(*parent);
  return meta;
}

base::Status Notes::discard_blank(std::string_view id) {
  auto rel = store_.rel_for_id(id);
  if (!rel) return base::fail(rel.error());
  if (auto writable = store_.ensure_writable(*rel); !writable) return writable;
  auto abs = store_.place(*rel);
  if (!abs) return base::fail(abs.error());
  auto existing = read_existing_text(*abs);
  if (!existing) {
    // Text that cannot be read cannot be shown to be blank, so the note is kept.
    return base::fail(fmt::format("the note couldn't be inspected \u2014 refusing to discard ({})", existing.error()));
  }
  const std::string text = existing->value_or(std::string());
  ParsedNote parsed = parse_frontmatter(text);
  // Only the body is judged: a note with a full block and the body "\n  \n" counts as blank, while
  // a single letter is enough to refuse.
  if (!base::trim(parsed.body).empty()) return base::fail("the note isn't blank \u2014 refusing to discard");
  std::string name(file_name_of(*rel));
  // A path that ends in a slash yields no file name, so the id supplies one for the Trash.
  if (name.empty()) name = fmt::format("{}.md", id);
  if (auto trashed = trash_item(*abs, name, *rel); !trashed) return trashed;
  // Dropped only after the item is gone; when trash_item fails, the index still names the file.
  store_.note_index().erase(std::string(id));
  store_.write_index_cache();
  return {};
}

}  // namespace store
