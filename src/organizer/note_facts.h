#pragma once
// The organizer's narrow window on a vault: what it reads of one note, which
// areas exist, which Markdown files lie under a folder, and the two filtered
// walks that feed the enrichment's related-note pool and the area index
// rows. Both walks leave out locked and secure notes, so such a note is never
// offered to a model as a related note nor listed on an index page.
//
// Every file is reached through the vault root's handle
// (store::resolve_in_root, platform/beneath.h): a symbolic link inside the
// vault is never followed, so a link planted in the Library cannot hand a
// file from elsewhere to a model.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace organizer {

struct NoteFacts {
  std::string rel;                            // the vault-relative path read
  std::string title;                          // the store's title rule over the body
  std::string body;                           // text after the front matter (all of it without one)
  std::string body_hash;                      // FNV-1a 64 of the body, 16 hex digits
  std::string hash;                           // FNV-1a 64 of the whole text
  std::optional<std::string> id;              // front-matter id, absent when missing or empty
  std::chrono::nanoseconds modified_ago{0};   // zero when unknown or in the future
  std::map<std::string, std::string> fields;  // every block line with ":", trimmed; later lines win
  bool locked = false;                        // a "locked: true" line
  bool secure = false;                        // marked, secret-shaped, or named by a secure keyword
  bool marked_secure = false;                 // a "secure" line with any value but "false"
};

// One member row of an area index page.
struct IndexRow {
  std::string target;   // the note's id, or its path without one
  std::string title;
  std::string summary;  // the `summary` field, "" without one
  bool operator==(const IndexRow&) const = default;
};

struct AreaEntry {
  std::string name;
  std::string description;  // first prose line of wiki/<name>/_index.md, or ""
  bool operator==(const AreaEntry&) const = default;
};

// The areas: folders directly under wiki/ (links not followed) whose names
// are UTF-8, begin with neither "." nor "_" and are not "Templates", sorted
// by name. Never fails: an unlistable wiki/ gives none.
std::vector<AreaEntry> list_areas(const std::filesystem::path& root);

// Appends the vault-relative paths of the regular ".md" files below the
// folder `folder_rel`, recursively, in the system's listing order, skipping
// names that begin with "." and anything that is not a folder or a regular
// file (links included). Never fails.
void collect_markdown(const std::filesystem::path& root, std::string_view folder_rel, std::vector<std::string>& out);

// The fileable, readable, unlocked, non-secure notes among `paths`, in
// order, each with its name (the file name without every trailing ".md").
std::vector<std::pair<std::string, std::string>> fileable_notes(const std::vector<std::string>& paths,
                                                                const std::filesystem::path& root);

// The index rows of the fileable, readable, unlocked, non-secure notes among
// `paths`, in order.
std::vector<IndexRow> index_rows(const std::vector<std::string>& paths, const std::filesystem::path& root);

// The secure keywords of the vault's settings file, read again only when its
// modification time changes (one process-wide entry). None when the file's
// time cannot be read; an unreadable or malformed file gives none, cached.
std::vector<std::string> vault_secure_keywords(const std::filesystem::path& root);

// What the organizer reads of the note at `rel`. Errors: resolve_in_root's
// refusals (a symbolic link anywhere on the way included), and "read {}: {}"
// with the path and the system's reason when the file cannot be read as
// UTF-8 text.
base::Result<organizer::NoteFacts> read_note_facts(const std::filesystem::path& root, std::string_view rel,
                                                   base::Clock& clock = base::real_clock());

}  // namespace organizer
