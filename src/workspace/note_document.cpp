// The agent's read of one note with its document statistics.
#include <optional>

#include "store/front_matter.h"
#include "store/paths.h"
#include "store/revision.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/titles.h"
#include "store/vault_zones.h"
#include "workspace/agent_reads.h"
#include "workspace/metrics.h"

namespace workspace {
namespace {

std::string_view drop_one_line_break(std::string_view body) {
  if (body.starts_with("\r\n")) return body.substr(2);
  if (body.starts_with('\n')) return body.substr(1);
  return body;
}

// The editor's view of one note file, built from its complete bytes.
NoteRecord note_file_record(const corpus::CorpusStore& store, std::string_view rel, std::string_view bytes) {
  NoteRecord record;
  corpus::ParsedNote parsed = corpus::parse_frontmatter(bytes);
  record.body = std::string(parsed.frontmatter ? drop_one_line_break(parsed.body) : parsed.body);
  record.revision = corpus::revision_of(bytes);
  record.disk_folder_id = std::string(corpus::folder_of_rel(rel));

  static const std::vector<std::string> kNoLines;
  const auto& lines = parsed.frontmatter ? parsed.frontmatter->lines : kNoLines;
  record.folder_id = corpus::display_folder(store.unrestricted(), record.disk_folder_id, lines);

  std::optional<std::int64_t> created, updated;
  if (parsed.frontmatter) {
    const auto& fm = *parsed.frontmatter;
    if (fm.created) created = corpus::parse_stamp_ms(*fm.created);
    if (fm.updated) updated = corpus::parse_stamp_ms(*fm.updated);
    record.pinned = fm.pinned.value_or(false);
    if (corpus::in_lifecycle_sink(record.disk_folder_id)) record.origin = fm.origin;
  }
  if (!created || !updated) {
    auto path = corpus::resolve_in_root(store.root(), rel);
    auto [file_created, file_modified] =
        path ? corpus::file_modified_ms(*path, store.clock())
             : std::pair{corpus::now_ms(store.clock()), corpus::now_ms(store.clock())};
    if (!created) created = file_created;
    if (!updated) updated = file_modified;
  }
  record.created_at = *created;
  record.updated_at = *updated;
  return record;
}

}  // namespace

base::Result<NoteDocument> note_metrics(OpenRoot& root, std::string_view reference) {
  // The remote reader's refusals come first, and the record is built from
  // exactly the bytes it accepted, so a note that turns secure meanwhile is
  // never read a second time.
  auto bytes = root.store.read_for_ai(reference, false);
  if (!bytes) return base::fail(bytes.error());
  auto rel = root.store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());

  // The note's own id, also when the agent named it by its path.
  auto id = root.store.wire_id_of(reference);
  NoteRecord file = note_file_record(root.store, *rel, *bytes);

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
