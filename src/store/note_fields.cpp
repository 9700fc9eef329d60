/*
 * Reads and rewrites the metadata block at the head of a note. The edits meet in one helper, which
 * runs a guarded edit: the bytes are split into block and body, a callback changes the block in
 * memory, and both are rendered into a replacement. The public setters differ in the checks they
 * run beforehand and in whether the watcher is told to ignore the write. The panel read goes its
 * own way: it takes no lock itself, yet it may end in a write.
 */
#include "store/note_fields.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include <fmt/format.h>

#include "base/json.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/store_edit.h"
#include "store/notes.h"
#include "store/secret_shape.h"
#include "store/secure_keywords.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace store {
namespace {


template <std::size_t N>
bool field_key_listed(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Only the line's own key is trimmed; `key` is compared as given, so it must come in already
// trimmed.
bool field_line_key_is(std::string_view line, std::string_view key) {
  auto found = frontmatter_line_key(line);
  return found && base::trim(*found) == key;
}

// The note rewrite road for a resolved note: lock file, read, split, edit,
// (mark), atomic write, unlock. A file without a complete block is taken as
// an empty block over the whole text; rendering then gives it one.
base::Status edit_note_fields_block(
    CorpusStore& store, std::string_view rel, bool suppress, const std::function<base::Status(NoteFrontmatter&)>& edit,
    ReadFailure describe = [](const std::error_code& error) { return base::system_error_text(error); }) {
  auto apply = [&](Found& bytes) -> base::Outcome<Change> {
    ParsedNote parsed = parse_frontmatter(*bytes);
    NoteFrontmatter block = parsed.frontmatter ? std::move(*parsed.frontmatter) : NoteFrontmatter{};
    // A refusal ends the step before a replacement exists, so the file keeps its bytes even if
    // `edit` had already erased lines from the block in memory.
    if (auto edited = edit(block); !edited) return base::fail(std::move(edited.error()));
    return Change::replace(render_frontmatter(block, parsed.body));
  };
  return edit_status(edit_file(store, rel,
                               {.read = read_bytes(std::move(describe)),
                                .utf8 = std::string(kNotUtf8Text),
                                .apply = apply,
                                .suppress = suppress}));
}

}  // namespace

std::string not_a_note_refusal(std::string_view rel) { return fmt::format("not a Markdown note of this vault: {}", rel); }

base::Result<std::string> resolve_markdown_note(CorpusStore& store, std::string_view reference) {
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return rel;
  // Both tests run on the resolved path, since a reference that is an id says nothing about the
  // file's extension or zone.
  if (!rel->ends_with(".md") || !in_app_zone(classify_vault_path(store.unrestricted(), *rel))) {
    return base::fail(not_a_note_refusal(*rel));
  }
  return rel;
}

// For example, the lines "id: 7", "", "mood: calm" and "tags: a" give back "mood: calm" and "tags:
// a".
std::vector<std::string> editable_field_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (base::trim(line).empty()) continue;
    auto key = frontmatter_line_key(line);
    if (key && field_key_listed(kManagedFieldKeys, base::trim(*key))) continue;
    out.push_back(line);
  }
  return out;
}

base::OrderedJson to_json(const FrontmatterPanel& panel) {
  base::OrderedJson out;
  out["id"] = panel.id;
  out["created"] = panel.created;
  out["updated"] = panel.updated;
  out["locked"] = panel.locked;
  out["secure"] = panel.secure;
  out["localAiAllowed"] = panel.local_ai_allowed;
  out["pinned"] = panel.pinned;
  out["fields"] = panel.fields;
  return out;
}

base::Result<FrontmatterPanel> read_frontmatter_panel(CorpusStore& store, std::string_view reference) {
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(std::move(rel.error()));
  auto place = store.place(*rel);
  if (!place) return base::fail(std::move(place.error()));
  auto bytes = platform::files::read_file_bytes(*place);
  if (!bytes) return base::fail(base::system_error_text(bytes.error()));
  if (!base::is_valid_utf8(*bytes)) return base::fail(std::string(kNotUtf8Text));

  ParsedNote parsed = parse_frontmatter(*bytes);
  NoteFrontmatter block = parsed.frontmatter ? std::move(*parsed.frontmatter) : NoteFrontmatter{};
  FrontmatterPanel panel;
  panel.id = block.id.value_or("");
  panel.created = block.created.value_or("");
  panel.updated = block.updated.value_or("");
  panel.pinned = block.pinned.value_or(false);
  panel.locked = frontmatter_flag(block.lines, frontmatter_locked);

  if (frontmatter_flag(block.lines, frontmatter_secure)) {
    panel.secure = true;
  } else {
    // The body is tested for secrets in a plain folder as well, while the title and path keywords
    // apply only outside one.
    bool mark = store::secret::contains_secret_shape(parsed.body);
    if (!mark && !store.unrestricted()) {
      const std::string title = derive_title(drop_leading_line_break(parsed.body));
      mark = name_matches_secure_keywords(title, *rel, store.librarian_rules().secure_keywords);
    }
    if (mark) {
      // Added to the copy in memory, so that local_ai_allowed below judges the block as a secure
      // one; the line does not show up in `fields`, because "secure" is a managed key.
      block.lines.push_back("secure: true");
      panel.secure = true;
      // Only a Markdown note is protected (and so moved into the secure
      // lane); another file is reported secure and left where it is.
      const bool note = resolve_markdown_note(store, *rel).has_value();
      if (note && !store.out_of_range() && !store.read_only()) {
        // Protecting the note may move it, which leaves `rel` stale; nothing after this uses it,
        // and the panel is filled from the bytes read earlier.
        if (auto secured = store.notes().set_secure(*rel, true); !secured) {
          std::fputs("auto-secure-flag (read) failed; the note is still refused to AI by its name\n", stderr);
        }
      }
    }
  }
  // The block's own say on local AI counts only for a secure note; any other note reports true.
  panel.local_ai_allowed = panel.secure ? store.local_ai_allowed(block.lines) : true;
  panel.fields = editable_field_lines(block.lines);
  return panel;
}

base::Status set_note_field(CorpusStore& store, std::string_view reference, std::string_view key_text,
                            std::string_view value_text) {
  const std::string key(base::trim(key_text));
  if (key.empty()) return base::fail(std::string(kFieldNeedsNameRefusal));
  if (field_key_listed(kManagedFieldKeys, key)) {
    return base::fail(fmt::format("`{}` is managed by velkin, not editable here", key));
  }
  if (field_key_listed(kAiFilerFieldKeys, key)) {
    return base::fail(fmt::format("`{}` belongs to the AI filer \u2014 not editable here", key));
  }
  const std::string value(base::trim(value_text));
  // The block writer's own rule (no line break, no ":" in the key), tried
  // on a scratch block before the note is touched.
  NoteFrontmatter scratch;
  // Run with a blank value as well, so a bad key is refused on removal too.
  if (auto valid = append_frontmatter_field(scratch, key, value); !valid) return valid;
  auto rel = resolve_markdown_note(store, reference);
  if (!rel) return base::fail(std::move(rel.error()));
  if (auto writable = store.ensure_writable(*rel); !writable) return writable;
  return edit_note_fields_block(store, *rel, true, [&](NoteFrontmatter& block) {
    // Duplicates go together: setting mood to c on "mood: a", "x: 1", "mood: b" leaves "x: 1",
    // "mood: c", and a blank value leaves just "x: 1".
    std::erase_if(block.lines, [&](const std::string& line) { return field_line_key_is(line, key); });
    // The result can be dropped because this key and value already passed on the scratch block.
    if (!value.empty()) (void)append_frontmatter_field(block, key, value);
    return base::Status();
  });
}

base::Status rewrite_note_block(CorpusStore& store, std::string_view reference, bool suppress,
                                const std::function<void(NoteFrontmatter&)>& edit) {
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(std::move(rel.error()));
  // The caller's `edit` returns nothing, so it cannot refuse: whatever it leaves in the block goes
  // on to be written.
  return edit_note_fields_block(store, *rel, suppress, [&](NoteFrontmatter& block) {
    edit(block);
    return base::Status();
  });
}

base::Status set_note_pinned(CorpusStore& store, std::string_view reference, bool pinned) {
  // The flags are tested before the reference, so a read-only or out-of-range vault answers with
  // its own refusal even for an unknown note.
  if (auto guarded = check_write_flags(store); !guarded) return guarded;
  auto rel = resolve_markdown_note(store, reference);
  if (!rel) return base::fail(std::move(rel.error()));
  return edit_note_fields_block(store, *rel, false, [&](NoteFrontmatter& block) {
    // Unpinning stores an explicit false rather than clearing the value.
    block.pinned = pinned;
    return base::Status();
  });
}

base::Status set_note_locked(CorpusStore& store, std::string_view reference, bool locked) {
  if (auto guarded = check_write_flags(store); !guarded) return guarded;
  auto rel = resolve_markdown_note(store, reference);
  if (!rel) return base::fail(std::move(rel.error()));
  return edit_note_fields_block(store, *rel, false, [&](NoteFrontmatter& block) {
    // A line goes when it parses as a locked flag, whatever value it holds, so locking twice still
    // leaves one line and unlocking leaves none.
    std::erase_if(block.lines, [](const std::string& line) { return frontmatter_locked(line).has_value(); });
    if (locked) block.lines.push_back("locked: true");
    return base::Status();
  });
}

base::Status set_filer_field(CorpusStore& store, std::string_view rel, std::string_view key, std::string_view value) {
  return edit_note_fields_block(
      store, rel, true,
      [&](NoteFrontmatter& block) -> base::Status {
        std::erase_if(block.lines, [&](const std::string& line) { return field_line_key_is(line, key); });
        std::string_view trimmed = base::trim(value);
        // The block writer's rule: a value with a line break is refused, never
        // joined into one line or split into lines of its own.
        if (!trimmed.empty()) return append_frontmatter_field(block, key, trimmed);
        // A blank value ends here, its old lines already gone.
        return {};
      },
      [](const std::error_code& error) { return error.message(); });
}

}  // namespace store
