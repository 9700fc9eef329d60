#pragma once
// The records the note readers and writers of a CorpusStore hand out: a note
// as the editor reads it, the task list, the secure repair scan and the vault
// overview, with their JSON forms.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"

namespace store {

// A note read for the editor.
struct NoteDocument {
  std::string id;              // the id the caller passed
  std::string folder_id;       // the folder the front end shows it in
  std::string disk_folder_id;  // the folder holding the file ("" at the root)
  std::string body;            // the text after the block, one line break dropped
  std::string revision;        // of the whole file
  std::optional<std::string> origin;  // only while the note lies in Archive or Trash
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool pinned = false;

  bool operator==(const NoteDocument&) const = default;
};

// One open Markdown task line.
struct TaskItem {
  std::string note_id;
  std::string note_title;
  std::string text;        // without its check box, continuation lines joined
  std::uint64_t line = 0;  // 0-based index of the task's first body line

  bool operator==(const TaskItem&) const = default;
};

// A note marked secure that still lies in the intake lane.
struct SecureRepairCandidate {
  std::string id;
  std::string rel;
  std::string title;
  std::string folder;  // the intake lane

  bool operator==(const SecureRepairCandidate&) const = default;
};

struct CorpusOverview {
  std::string root;                  // "~" for HOME and below, else in full
  std::vector<std::string> folders;  // folder ids in listing order
  std::vector<std::string> files;    // note paths, bytewise sorted
};

// The editor's record of the note file at `rel` from its complete bytes: the
// body after the block, the revision of the bytes, the folders, the origin
// (inside Archive or Trash only), the pinned flag and the block's stamps; a
// stamp the block lacks or cannot parse is the file's own time from
// `file_times` (created, modified), asked only then. The id is the caller's.
NoteDocument note_document_of(bool unrestricted, std::string_view rel, std::string_view bytes,
                              const std::function<std::pair<std::int64_t, std::int64_t>()>& file_times);

// Keys: id, folderId, diskFolderId, body, revision, createdAt, updatedAt,
// pinned, origin (null when absent).
base::OrderedJson to_json(const NoteDocument& document);
// Keys: noteId, noteTitle, line, text.
base::OrderedJson to_json(const TaskItem& task);
// Keys: id, rel, title, folder.
base::OrderedJson to_json(const SecureRepairCandidate& candidate);
// Keys: root, folders, files.
base::OrderedJson to_json(const CorpusOverview& overview);

// The answer to a task toggle whose line changed since the list was made.
std::string_view stale_task_message();

// "read saved note {}: {}" with the path and the system's error text: a note
// was written but could not be read back.
std::string read_saved_note_error(std::string_view path, int error_number);

// A note's text after its block: one leading "\r\n" or "\n" dropped when the
// text has a block, the whole text when it has none.
std::string_view note_body_after_block(bool has_block, std::string_view body);

}  // namespace store
