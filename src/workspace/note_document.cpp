// The agent's read of one note with its document statistics.
#include "workspace/agent_note_reader.h"
#include "workspace/agent_reads.h"
#include "workspace/metrics.h"

namespace workspace {

base::Result<NoteDocument> note_metrics(OpenRoot& root, std::string_view reference) {
  // The remote reader's refusals come first, so a secure or secret-shaped
  // note is never read any further.
  if (auto readable = read_note_for_agent(root.store, reference); !readable) return base::fail(readable.error());
  auto rel = root.store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  auto bytes = read_note_bytes(root.store, *rel);
  if (!bytes) return base::fail(bytes.error());

  // The note's own id, also when the agent named it by its path.
  auto id = root.store.wire_id_of(reference);
  NoteFileRecord file = note_file_record(root.store, *rel, *bytes);

  NoteDocument document;
  document.note = NoteRecord{.id = qualify_id_for_root(root, id ? std::string_view(*id) : reference),
                             .folder_id = qualify_id_for_root(root, file.folder_id),
                             .disk_folder_id = qualify_id_for_root(root, file.disk_folder_id),
                             .body = std::move(file.body),
                             .revision = file.revision,
                             .created_at = file.created_at,
                             .updated_at = file.updated_at,
                             .pinned = file.pinned,
                             .origin = std::move(file.origin)};
  // The revision belongs to exactly the bytes that were read.
  document.revision = std::move(file.revision);
  document.deep_link = deep_link(root.is_default(), document.note.id, "note");
  document.document = document_stats(document.note.body);
  return document;
}

}  // namespace workspace
