// The agent's read of one note with its document statistics.
#include <optional>
#include <utility>

#include "store/note_records.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/stamps.h"
#include "workspace/agent_reads.h"
#include "workspace/metrics.h"

namespace workspace {

base::Result<NoteDocument> note_metrics(OpenRoot& root, std::string_view reference) {
  // The remote reader's refusals come first, and the record is built from
  // exactly the bytes it accepted, so a note that turns secure meanwhile is
  // never read a second time.
  auto bytes = root.store.notes().read_for_ai(reference, false);
  if (!bytes) return base::fail(bytes.error());
  auto rel = root.store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());

  // The note's own id, also when the agent named it by its path.
  auto id = root.store.wire_id_of(reference);
  const store::CorpusStore& store = root.store;
  NoteRecord file = store::note_document_of(store.unrestricted(), *rel, *bytes, [&] {
    auto path = store::resolve_in_root(store.root(), *rel);
    return path ? store::file_modified_ms(*path, store.clock())
                : std::pair{store::now_ms(store.clock()), store::now_ms(store.clock())};
  });

  NoteDocument document;
  // The revision belongs to exactly the bytes that were read.
  document.revision = file.revision;
  document.note = std::move(file);
  document.note.id = qualify_id_for_root(root, id ? std::string_view(*id) : reference);
  document.note.folder_id = qualify_id_for_root(root, document.note.folder_id);
  document.note.disk_folder_id = qualify_id_for_root(root, document.note.disk_folder_id);
  document.deep_link = deep_link(root.is_default(), document.note.id, "note");
  document.document = document_stats(document.note.body);
  return document;
}

}  // namespace workspace
