#pragma once
// The listing records of a vault root: one NoteMeta per note, board or file,
// one FolderMeta per folder, their JSON forms, and their wire-id forms for
// roots other than "default".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "store/front_matter.h"

namespace store {

enum class EntryKind : std::uint8_t { Note = 0, Board = 1, File = 2 };

// "note", "board" or "file".
std::string_view entry_kind_name(EntryKind kind);

struct NoteMeta {
  std::string id;  // note id; the vault-relative path of a board or file
  std::string title;
  std::string snippet;
  bool body_empty = false;
  std::vector<std::string> aliases;
  std::string folder_id;       // the folder the listing shows it in
  std::string disk_folder_id;  // the folder that holds the file ("" at the root)
  std::int64_t created_at = 0;  // Unix ms
  std::int64_t updated_at = 0;  // Unix ms
  bool pinned = false;
  std::optional<std::string> origin;  // only for notes in Archive or Trash
  EntryKind kind = EntryKind::Note;

  bool operator==(const NoteMeta&) const = default;
};

struct FolderMeta {
  std::string id;    // display path
  std::string name;  // last component of id
  std::optional<std::string> parent_id;

  bool operator==(const FolderMeta&) const = default;
};

// Which file a note's text was read from: its size, modification and change
// times in nanoseconds, inode and device.
struct NoteFileKey {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;

  bool operator==(const NoteFileKey&) const = default;
};

// What the walk keeps of each note's text, for search and the secret test.
// A note the walk took from the persisted walk has no body yet: `unread_rel`
// names the file to read it from (CorpusStore::ensure_bodies), and
// `unread_key` the file its record was made from, which held no secret: the
// body read from that very file needs no secret test again.
struct CachedNoteText {
  std::string body;
  std::string frontmatter_text;  // the organizer's field lines
  bool secret = false;
  std::string unread_rel;  // empty once `body` holds the note's body
  std::optional<NoteFileKey> unread_key;
};

// Compact JSON, members in the order id, title, snippet, bodyEmpty, aliases,
// folderId, diskFolderId, createdAt, updatedAt, pinned, origin (null when
// absent), kind.
std::string to_json_text(const NoteMeta& meta);
std::string to_json_text(std::span<const NoteMeta> metas);

// Some of the summary's members, named as in its JSON form, for a listing
// that carries only what its reader uses.
class NoteMembers {
 public:
  static NoteMembers all() { return NoteMembers(0xFFFF); }
  // Error: "unknown note field: {}".
  static base::Result<NoteMembers> of(std::span<const std::string> names);
  bool operator==(const NoteMembers&) const = default;

 private:
  explicit NoteMembers(std::uint16_t bits = 0) : bits_(bits) {}
  friend std::string to_json_text(std::span<const NoteMeta> metas, NoteMembers members);
  std::uint16_t bits_;
};
// Each record with only `members`, in the order of the whole record.
std::string to_json_text(std::span<const NoteMeta> metas, NoteMembers members);
// id, name, parentId (null at the root level).
std::string to_json_text(const FolderMeta& folder);
// The same members as JSON values (object members ordered by key).
base::Json to_json_value(const NoteMeta& meta);
base::Json to_json_value(const FolderMeta& folder);
// The members in the order of to_json_text, as a JSON value for a reply.
base::OrderedJson to_ordered_json(const NoteMeta& meta);
// The same members followed by "revision": the answer to a write.
base::OrderedJson to_ordered_json(const NoteMeta& meta, std::string_view revision);
base::OrderedJson to_ordered_json(const FolderMeta& folder);

// The record of a note as a writer just wrote it (not from a walk): title,
// snippet and aliases from the body and block, stamps parsed from the written
// values (now when they do not parse), origin only inside Archive or Trash.
NoteMeta written_note_meta(bool unrestricted, std::string_view rel, std::string_view note_id,
                           const NoteFrontmatter& frontmatter, std::string_view body,
                           base::Clock& clock = base::real_clock());

// A guarded write's answer: the written note's record and the revision of
// the file as saved.
struct WriteResult {
  NoteMeta note;
  std::string revision;
};

// For a root other than "default": folderId and diskFolderId become
// "{root}:{value}", and the id too for a board or a file (a note's id is
// composed by the caller). For "default" nothing changes.
NoteMeta qualify_note_meta(std::string_view root_id, NoteMeta meta);

// As qualify_note_meta, and the note's id is qualified as well.
WriteResult qualify_write_result(std::string_view root_id, WriteResult result);

}  // namespace store
